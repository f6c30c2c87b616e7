/*
 * Checks the main window as it stands before a recording is loaded: the places, values and hints
 * of its controls, the Tab order, the keys that press buttons, closing, and scrolling when the
 * window is small. The tests reach the window through the fixture's form and make none themselves.
 * Designed coordinates are multiplied by form->ScaleFactor() before they are compared. Effects
 * that need the event loop, such as focus, tips and scroll bars, are waited for with PumpUntil.
 */
#include "tests/ui/window_fixture.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>

using namespace hollisk;
using hollisk::testing::PumpUntil;
using hollisk::testing::WindowTest;

using MainWindow = WindowTest;

TEST_F(MainWindow, StartsWithTheDesignedControlsAndValues)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Hollisk Transcription Tool"));
    struct Control {
        QWidget* widget;
        QRect designed;
    };
    const double scale = form->ScaleFactor();
    auto at = [scale](int x, int y, int w, int h) {
        // Position and size are scaled and rounded one by one: at a scale of 1.25 a 75 by 25
        // button is expected to be 94 by 31, from 93.75 and 31.25.
        return QRect(qRound(x * scale), qRound(y * scale), qRound(w * scale), qRound(h * scale));
    };
    const Control controls[] = {
        {form->Button1, at(8, 80, 75, 25)},     {form->Button2, at(8, 104, 75, 25)},
        {form->CheckBox1, at(8, 136, 65, 17)},  {form->SpinEdit1, at(214, 64, 49, 22)},
        {form->SpinEdit2, at(214, 88, 49, 22)}, {form->SpinEdit3, at(214, 112, 49, 22)},
        {form->Button3, at(156, 144, 51, 25)},  {form->Button4, at(212, 144, 51, 25)},
        {form->ScrollBar1, at(8, 8, 253, 12)},  {form->ScrollBar2, at(8, 24, 253, 16)},
    };
    for (const Control& c : controls) {
        // The trace gives only the class, so two buttons are told apart by the rectangles in the
        // failure message.
        SCOPED_TRACE(c.widget->metaObject()->className());
        EXPECT_EQ(c.widget->geometry(), c.designed);
    }
    EXPECT_EQ(form->SpinEdit1->text(), QStringLiteral("6"));
    EXPECT_EQ(form->SpinEdit1->MaxValue(), 6);
    EXPECT_EQ(form->SpinEdit2->text(), QStringLiteral("3"));
    EXPECT_EQ(form->SpinEdit2->MaxValue(), 100);
    EXPECT_EQ(form->SpinEdit3->MinValue(), 0);
    // Equal bounds of 0 do not hold the value to 0: a fresh window shows 3 in this field, as the
    // place tests check.
    EXPECT_EQ(form->SpinEdit3->MaxValue(), 0);
    EXPECT_EQ(form->Label4->Caption(), QStringLiteral("File:"));
    EXPECT_EQ(form->Label5->Caption(), QStringLiteral("00.00"));
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_FALSE(form->Button3->isVisible());
    EXPECT_FALSE(form->MediaPlayer1->isVisible());
    EXPECT_FALSE(form->ScrollBar1->isEnabled());
    EXPECT_EQ(form->ScrollBar1->TrackColor(), QColor(0, 0, 255));
    for (auto* bar : {form->ScrollBar1, form->ScrollBar2}) {
        EXPECT_EQ(bar->Min(), 0);
        EXPECT_EQ(bar->Max(), 100);
        EXPECT_EQ(bar->Position(), 0);
    }
    EXPECT_EQ(form->Label1->font().pixelSize(), qRound(11 * scale));
}

TEST_F(MainWindow, HintsOnExactlyTheDesignedControls)
{
    const std::pair<QWidget*, const char*> hinted[] = {
        {form->Button1, "Load a WAV File for Transcription"},
        {form->Button2, "Play WAV File with Current Settings"},
        {form->CheckBox1, "Cancel Playing of WAV File"},
        {form->SpinEdit1, "Seconds to Play in a Segment"},
        {form->SpinEdit2, "How Many Times to Play a Segment"},
        {form->SpinEdit3, "How Many Seconds to Advance for Next Segment"},
        {form->Label4, "Currently Selected File"},
        {form->ScrollBar1, "Media Position Indicator"},
        {form->Label5, "Position in Seconds"},
        {form->ScrollBar2, "User Start Position Selector"},
    };
    for (const auto& [widget, hint] : hinted)
        EXPECT_EQ(widget->toolTip().toStdString(), hint);
    for (QWidget* bare :
         std::initializer_list<QWidget*>{form->Button3, form->Button4, form->Label1, form->Label2, form->Label3})
        EXPECT_TRUE(bare->toolTip().isEmpty());
}

TEST_F(MainWindow, DisabledPositionIndicatorStillShowsItsHint)
{
    // A tip still up from before could satisfy the wait below without any hover.
    QToolTip::hideText();
    // Rest the mouse on it, as a user would.
    QTest::mouseMove(form->ScrollBar1, QPoint(20, 5));
    QTest::mouseMove(form->ScrollBar1, QPoint(21, 5));
    // A tip comes only after the style's wake-up delay, so this wait is given a limit of its own.
    ASSERT_TRUE(PumpUntil([] { return QToolTip::isVisible(); }, 3000));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Media Position Indicator"));
    QToolTip::hideText();
}

TEST_F(MainWindow, TabWalksTheControlsSkippingHiddenAndDisabledOnes)
{
    form->activateWindow();
    ASSERT_TRUE(PumpUntil([this] { return form->Button1->hasFocus(); }));
    // Button3 is hidden and ScrollBar1 disabled, so neither is listed; the last entry, Button1,
    // closes the circle.
    const QWidget* expected[] = {form->Button2,   form->CheckBox1, form->SpinEdit1,  form->SpinEdit2,
                                 form->SpinEdit3, form->Button4,   form->ScrollBar2, form->Button1};
    for (const QWidget* next : expected) {
        // The key goes to whichever widget has the focus now, so each step starts where the one
        // before ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->metaObject()->className();
    }
}

TEST_F(MainWindow, EnterAndSpaceOnAFocusedButtonPressIt)
{
    // About is a harmless button to press.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        // Hidden again for each key, or the box opened by Return would pass for Space as well.
        ui::AboutBox->hide();
        form->Button4->setFocus();
        QTest::keyClick(form->Button4, key);
        EXPECT_TRUE(ui::AboutBox->isVisible()) << key;
    }
    form->CheckBox1->setFocus();
    QTest::keyClick(form->CheckBox1, Qt::Key_Space);
    EXPECT_TRUE(form->CheckBox1->isChecked());
}

TEST_F(MainWindow, ClosingAsksTheProgramToEndAndKeepsTheWindow)
{
    form->close();
    EXPECT_TRUE(form->isVisible());
    ASSERT_TRUE(PumpUntil([] { return forms::Application->Terminated(); }));
    // Checked a second time because the end is asked for through the event loop, and handling
    // those events must not hide the window either.
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MainWindow, SmallerThanItsControlsTheWindowScrolls)
{
    auto* area = form->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    // The controls listed in the first test reach 263 by 169 at a scale of 1 (212 + 51 and 144 +
    // 25), so this size needs both scroll bars and 400 by 300 needs neither.
    form->resize(120, 80);
    ASSERT_TRUE(PumpUntil([area] { return area->horizontalScrollBar()->isVisible(); }));
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    form->resize(400, 300);
    ASSERT_TRUE(PumpUntil([area] { return !area->horizontalScrollBar()->isVisible(); }));
    // The controls keep their places whatever the window's size.
    EXPECT_EQ(form->Button4->pos(), QPoint(qRound(212 * form->ScaleFactor()), qRound(144 * form->ScaleFactor())));
}
