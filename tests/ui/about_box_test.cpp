#include "tests/ui/window_fixture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

using namespace hollisk;
using hollisk::testing::PumpUntil;
using hollisk::testing::WindowTest;

class AboutBoxTest : public WindowTest {
protected:
    ui::TAboutBox* box() const { return ui::AboutBox; }
    void PressAbout() { QTest::mouseClick(form->Button4, Qt::LeftButton); }
};

TEST_F(AboutBoxTest, LaysOutTheNameVersionAndPicture)
{
    PressAbout();
    EXPECT_EQ(box()->windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(box()->size(), QSize(box()->Scaled(298), box()->Scaled(213)));
    EXPECT_EQ(box()->ProductName->Caption(), QStringLiteral("Hollisk Transcription Tool"));
    EXPECT_TRUE(box()->ProductName->font().bold());
    EXPECT_EQ(box()->ProductName->font().pixelSize(), box()->Scaled(17));
    EXPECT_EQ(box()->Version->Caption(), QStringLiteral("Version 1.00"));
    EXPECT_EQ(box()->OKButton->text(), QStringLiteral("OK"));
    const QPixmap picture = box()->ProgramIcon->pixmap();
    EXPECT_EQ(picture.size(), QSize(60, 60));
    EXPECT_EQ(box()->ProgramIcon->size(), QSize(box()->Scaled(65), box()->Scaled(57)));
    EXPECT_TRUE(box()->ProgramIcon->hasScaledContents());
    // The feedback line wraps within its width onto more than one line.
    EXPECT_EQ(box()->Comments->width(), box()->Scaled(100));
    EXPECT_GT(box()->Comments->height(), box()->Scaled(13));
    EXPECT_EQ(box()->focusWidget(), box()->OKButton);
}

TEST_F(AboutBoxTest, ShowsOneWindowCentredFirstThenWhereItWasLeft)
{
    PressAbout();
    ASSERT_TRUE(box()->isVisible());
    const QRect screen = form->screen()->availableGeometry();
    EXPECT_LE((box()->geometry().center() - screen.center()).manhattanLength(), 3);
    const QPoint moved = box()->pos() + QPoint(40, 30);
    box()->move(moved);
    // A second press while it is open: the same window, where it is.
    PressAbout();
    EXPECT_EQ(box()->pos(), moved);
    QTest::mouseClick(box()->OKButton, Qt::LeftButton);
    EXPECT_FALSE(box()->isVisible());
    PressAbout();
    EXPECT_TRUE(box()->isVisible());
    EXPECT_EQ(box()->pos(), moved);
    int aboutWindows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        aboutWindows += qobject_cast<ui::TAboutBox*>(w) != nullptr;
    EXPECT_EQ(aboutWindows, 1);
}

TEST_F(AboutBoxTest, OkEnterSpaceAndCloseHideItWhileEscapeAndCtrlEnterDoNot)
{
    struct Case {
        const char* what;
        std::function<void()> act;
        bool hides;
    };
    const Case cases[] = {
        {"OK clicked", [this] { QTest::mouseClick(box()->OKButton, Qt::LeftButton); }, true},
        {"Enter", [this] { QTest::keyClick(box()->OKButton, Qt::Key_Return); }, true},
        {"Enter with the focus elsewhere", [this] { QTest::keyClick(box(), Qt::Key_Enter); }, true},
        {"Space on OK", [this] { QTest::keyClick(box()->OKButton, Qt::Key_Space); }, true},
        {"close request", [this] { box()->close(); }, true},
        {"Escape", [this] { QTest::keyClick(box()->OKButton, Qt::Key_Escape); }, false},
        {"Ctrl+Enter", [this] { QTest::keyClick(box()->OKButton, Qt::Key_Return, Qt::ControlModifier); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PressAbout();
        ASSERT_TRUE(box()->isVisible());
        c.act();
        EXPECT_EQ(box()->isVisible(), !c.hides);
        // Only the main window's close ends the program.
        EXPECT_FALSE(forms::Application->Terminated());
        box()->hide();
    }
}
