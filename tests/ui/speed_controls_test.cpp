/*
 * Drives the main window with simulated keys, menu actions and context-menu events, and checks
 * that the playback speed and what displays it agree. The speed is a whole percentage held by
 * form->Speed, and the window title and the menu's check marks must follow it whichever way it was
 * changed. Focus changes and menu openings are waited for with PumpUntil, since they may need the
 * event loop to run. Where a menu is opened more than once it is hidden in between, so that a
 * leftover menu cannot satisfy the next check.
 */
#include "tests/ui/window_fixture.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>

using namespace hollisk;
using hollisk::testing::PumpUntil;
using hollisk::testing::WindowTest;

using SpeedControlsTest = WindowTest;

namespace {

const QString Caption = QStringLiteral("Hollisk Transcription Tool");

QString CaptionAt(const char16_t* speed)
{
    return Caption + QStringLiteral(" (") + QString::fromUtf16(speed) + QStringLiteral(")");
}

} // namespace

TEST_F(SpeedControlsTest, KeysWorkWhereverTheFocusIsInTheWindow)
{
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // In percent, so one step down from 100 is 95 and one step up is 105.
        int expected; // from 1.0
    };
    // Plus and Equal both speed up, because on many keyboards the plus sign is the shifted equals
    // key and Ctrl with that key arrives as Equal.
    const Key keys[] = {
        {Qt::Key_Minus, Qt::ControlModifier, 95},
        {Qt::Key_Plus, Qt::ControlModifier, 105},
        {Qt::Key_Equal, Qt::ControlModifier, 105},
    };
    // Buttons, a check box, number fields and a scroll bar: kinds of control that handle keys
    // differently and might swallow one before the window's shortcut sees it.
    QWidget* focusable[] = {form->Button1,   form->Button2,   form->CheckBox1, form->SpinEdit1,
                            form->SpinEdit2, form->SpinEdit3, form->Button4,   form->ScrollBar2};
    for (QWidget* widget : focusable) {
        widget->setFocus();
        ASSERT_TRUE(PumpUntil([&] { return widget->hasFocus(); }));
        for (const Key& key : keys) {
            SCOPED_TRACE(::testing::Message() << widget->metaObject()->className() << " with key " << key.key);
            // Starts each key from 100, so a failure with one key does not carry over into the
            // next.
            form->Speed->Reset();
            QTest::keyClick(widget, key.key, key.modifiers);
            EXPECT_EQ(form->Speed->Percent(), key.expected);
            QTest::keyClick(widget, Qt::Key_0, Qt::ControlModifier);
            EXPECT_EQ(form->Speed->Percent(), 100) << "Ctrl+0 goes back to the normal speed";
        }
    }
    // The fields keep their own text: the keys did not type into them.
    EXPECT_EQ(form->SpinEdit1->text(), QStringLiteral("6"));
    EXPECT_EQ(form->SpinEdit2->text(), QStringLiteral("3"));
    EXPECT_EQ(form->SpinEdit3->text(), QStringLiteral("3"));
}

TEST_F(SpeedControlsTest, CaptionShowsTheSpeedUnlessItIsNormal)
{
    EXPECT_EQ(form->windowTitle(), Caption);
    QTest::keyClick(form->Button1, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(form->Button1, Qt::Key_Minus, Qt::ControlModifier);
    // Two steps of 5 from 100 give 90, shown as 0.9 without a trailing zero.
    EXPECT_EQ(form->windowTitle(), CaptionAt(u"0.9\u00D7"));
    // Set directly, without key or menu, to show that the title follows the speed itself and not
    // the shortcut.
    form->Speed->SetPercent(75);
    EXPECT_EQ(form->windowTitle(), CaptionAt(u"0.75\u00D7"));
    QTest::keyClick(form->Button1, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(form->windowTitle(), Caption);
}

TEST_F(SpeedControlsTest, MenuListsTheSpeedsCheckedAndItsEntriesShowTheKeys)
{
    ui::SpeedControls& controls = *form->SpeedMenu;
    QStringList texts;
    for (QAction* action : controls.SpeedActions())
        texts << action->text();
    EXPECT_EQ(texts.join(QLatin1Char(' ')),
              QString::fromUtf16(
                  u"0.5\u00D7 0.6\u00D7 0.7\u00D7 0.75\u00D7 0.8\u00D7 0.9\u00D7 1.0\u00D7 1.25\u00D7 1.5\u00D7"));
    for (QAction* action : controls.SpeedActions())
        EXPECT_TRUE(controls.Menu()->actions().contains(action));
    for (QAction* entry : {controls.SlowerAction(), controls.FasterAction(), controls.NormalAction()}) {
        EXPECT_TRUE(controls.Menu()->actions().contains(entry));
        EXPECT_FALSE(entry->shortcut().isEmpty()) << entry->text().toStdString() << " shows its key";
        EXPECT_TRUE(entry->isShortcutVisibleInContextMenu());
    }
    EXPECT_EQ(controls.SlowerAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Minus));
    EXPECT_EQ(controls.FasterAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Plus));
    EXPECT_EQ(controls.NormalAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));

    // Joins the texts of all checked entries, so two checked at once would show up as a mismatch,
    // and none gives an empty string.
    auto checked = [&] {
        QStringList on;
        for (QAction* action : controls.SpeedActions())
            if (action->isChecked())
                on << action->text();
        return on.join(QLatin1Char(' '));
    };
    EXPECT_EQ(checked(), QString::fromUtf16(u"1.0\u00D7"));
    // Index 3 is the 0.75 entry in the order checked above.
    controls.SpeedActions()[3]->trigger();
    EXPECT_EQ(form->Speed->Percent(), 75);
    EXPECT_EQ(checked(), QString::fromUtf16(u"0.75\u00D7"));
    EXPECT_EQ(form->windowTitle(), CaptionAt(u"0.75\u00D7"));
    // A step from 75 lands on 70, which is listed, so the check mark moves there; the next lands
    // on 65, which is not.
    controls.SlowerAction()->trigger();
    EXPECT_EQ(form->Speed->Percent(), 70);
    EXPECT_EQ(checked(), QString::fromUtf16(u"0.7\u00D7"));
    controls.SlowerAction()->trigger();
    EXPECT_EQ(checked(), QString()) << "0.65 is not listed: nothing checked";
    // A plain checkable QAction flips its mark on every trigger, so triggering the chosen entry
    // twice could leave it unchecked.
    controls.SpeedActions()[3]->trigger();
    controls.SpeedActions()[3]->trigger(); // the checked item again keeps its speed
    EXPECT_EQ(form->Speed->Percent(), 75);
    EXPECT_EQ(checked(), QString::fromUtf16(u"0.75\u00D7"));
    controls.FasterAction()->trigger();
    EXPECT_EQ(form->Speed->Percent(), 80);
    controls.NormalAction()->trigger();
    EXPECT_EQ(form->Speed->Percent(), 100);
    EXPECT_EQ(form->windowTitle(), Caption);
}

TEST_F(SpeedControlsTest, RightClickOnTheBackgroundOpensTheMenu)
{
    // A right click where no control is, and one on a label.
    QWidget* background = form->Label1->parentWidget();
    QMenu* menu = form->SpeedMenu->Menu();
    // The cast gives both list elements the type QWidget*, without which the list's type cannot be
    // deduced.
    for (QWidget* target : {background, static_cast<QWidget*>(form->Label1)}) {
        SCOPED_TRACE(target->metaObject()->className());
        const QPoint at = target == background ? QPoint(120, 5) : QPoint(2, 2);
        if (target == background) {
            ASSERT_EQ(background->childAt(at), nullptr) << "the point is on the bare background";
        }
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        // Qt hands a context-menu event that a widget ignores on to its parent, so a click on the
        // label can be handled by the background.
        QApplication::sendEvent(target, &click);
        EXPECT_TRUE(PumpUntil([&] { return menu->isVisible(); }));
        // Without this the menu would still be visible for the second target, whose check would
        // pass whatever the click did.
        menu->hide();
    }
}

TEST_F(SpeedControlsTest, ASpeedBetweenTheListedOnesShowsCheckedInItsPlace)
{
    ui::SpeedControls& controls = *form->SpeedMenu;
    QAction* unlisted = controls.UnlistedAction();
    // Walks the menu's own order, not that of SpeedActions, so the position of the unlisted entry
    // is tested too. Hidden entries are left out and a checked one gets a star.
    const auto shown = [&] {
        QStringList texts;
        for (QAction* action : controls.Menu()->actions()) {
            // The speeds only: the menu holds other checkable items too.
            if ((controls.SpeedActions().contains(action) || action == unlisted) && action->isVisible())
                texts << action->text() + (action->isChecked() ? QStringLiteral("*") : QString());
        }
        return texts.join(QLatin1Char(' '));
    };
    EXPECT_FALSE(unlisted->isVisible());
    EXPECT_EQ(shown(), QString::fromUtf16(u"0.5× 0.6× 0.7× 0.75× 0.8× 0.9× 1.0×* 1.25× 1.5×"));
    // 95 falls between 90 and 100. The same action is then reused for 55 and 145, and must move to
    // its new place and change its text each time.
    form->Speed->SetPercent(95);
    EXPECT_EQ(shown(), QString::fromUtf16(u"0.5× 0.6× 0.7× 0.75× 0.8× 0.9× 0.95×* 1.0× 1.25× 1.5×"));
    form->Speed->SetPercent(55);
    EXPECT_EQ(shown(), QString::fromUtf16(u"0.5× 0.55×* 0.6× 0.7× 0.75× 0.8× 0.9× 1.0× 1.25× 1.5×"));
    form->Speed->SetPercent(145);
    EXPECT_EQ(shown(), QString::fromUtf16(u"0.5× 0.6× 0.7× 0.75× 0.8× 0.9× 1.0× 1.25× 1.45×* 1.5×"));
    // Choosing it keeps it, checked.
    unlisted->trigger();
    EXPECT_EQ(form->Speed->Percent(), 145);
    EXPECT_TRUE(unlisted->isChecked());
    // Going to a listed speed hides the extra entry again, leaving one check mark.
    controls.SpeedActions()[0]->trigger();
    EXPECT_FALSE(unlisted->isVisible());
    EXPECT_EQ(shown(), QString::fromUtf16(u"0.5×* 0.6× 0.7× 0.75× 0.8× 0.9× 1.0× 1.25× 1.5×"));
}

TEST_F(SpeedControlsTest, TheMenuKeyAndShiftF10OpenTheMenuWithItsFirstItemChosen)
{
    QMenu* menu = form->SpeedMenu->Menu();
    // The two lambdas have different types; std::function lets them share an array.
    const std::function<void()> opens[] = {
        [this] { QTest::keyClick(form->Button2, Qt::Key_F10, Qt::ShiftModifier); },
        [this] {
            // What the Menu key sends to the focused control.
            const QPoint at = form->Button2->rect().center();
            QContextMenuEvent key(QContextMenuEvent::Keyboard, at, form->Button2->mapToGlobal(at));
            QApplication::sendEvent(form->Button2, &key);
        },
    };
    form->Button2->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return form->Button2->hasFocus(); }));
    for (const auto& open : opens) {
        open();
        ASSERT_TRUE(PumpUntil([&] { return menu->isVisible(); }));
        // Someone who opened the menu by keyboard needs an active item to move on from.
        EXPECT_EQ(menu->activeAction(), form->SpeedMenu->SlowerAction());
        menu->hide();
        // Waits for the menu to close, so that the next way of opening it is judged on its own.
        ASSERT_TRUE(PumpUntil([&] { return !menu->isVisible(); }));
    }
    // A right click opens it with nothing chosen.
    QWidget* background = form->Label1->parentWidget();
    // The reason given to the event, Mouse here and Keyboard above, is what marks this as a
    // pointer request.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(120, 5), background->mapToGlobal(QPoint(120, 5)));
    QApplication::sendEvent(background, &click);
    ASSERT_TRUE(PumpUntil([&] { return menu->isVisible(); }));
    EXPECT_EQ(menu->activeAction(), nullptr);
    menu->hide();
}
