// What a screen reader learns of the label that paints its own text and of
// the settings field it captions, and when it is told of a new caption.
#include "platform/forms/accessibility.h"
#include "platform/forms/label.h"
#include "platform/forms/scroll_bar.h"
#include "platform/forms/spin_edit.h"
#include "tests/platform/forms/qt_print.h"
#include "tests/support/pump.h"

#include <QAccessibleWidget>
#include <QAction>
#include <QMenu>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <vector>

namespace {

using hollisk::forms::Announce;
using hollisk::forms::SetScreenReaderSink;
using hollisk::forms::TLabel;
using hollisk::forms::TScrollBar;
using hollisk::forms::TSpinEdit;
using hollisk::testing::PumpUntil;
using namespace std::chrono_literals;

// Qt makes the interface on the first query and keeps it for the object, so asking again gives the
// same pointer. The tests rely on this when they compare interfaces with ==.
QAccessibleInterface* accessible(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

// Each pair that relations() yields holds the other interface and what that one is to the object:
// Label means the other captions it, Labelled means the other is captioned by it. An object with
// no such relation gives an empty list.
std::vector<QAccessibleInterface*> related(QObject* object, QAccessible::Relation relation)
{
    std::vector<QAccessibleInterface*> found;
    for (const auto& [other, kind] : accessible(object)->relations(relation)) {
        // The argument to relations() is a mask, so the kind is compared as well and only exact
        // matches are counted.
        if (kind == relation)
            found.push_back(other);
    }
    return found;
}

TEST(LabelAccessibility, ReadsAsStaticTextNamedByItsCaption)
{
    QWidget window;
    TLabel label(QStringLiteral("File:"), &window);
    // No accessible description is set anywhere here, so the tooltip is the one source the
    // description can come from.
    label.setToolTip(QStringLiteral("Currently Selected File"));
    QAccessibleInterface* face = accessible(&label);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::StaticText);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("File:"));
    EXPECT_EQ(face->text(QAccessible::Description), QStringLiteral("Currently Selected File"));
    // The lone ampersand must survive in the name rather than be taken as a mnemonic marker. The
    // interface was fetched before the change, so this also shows that it reads the caption live.
    label.SetCaption(QStringLiteral("Tom & Jerry.wav"));
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Tom & Jerry.wav"));
    EXPECT_EQ(face->parent()->object(), &window);
    // No focus control has been set, so the label captions nothing.
    EXPECT_TRUE(related(&label, QAccessible::Labelled).empty());
}

TEST(LabelAccessibility, AFieldIsNamedAndDescribedThroughTheLabelThatCaptionsIt)
{
    QWidget window;
    TLabel caption(QStringLiteral("Loop Length"), &window);
    TSpinEdit field(&window);
    // The control case: a field in the same window that no label points to must get neither a
    // relation nor a name.
    TSpinEdit uncaptioned(&window);
    field.SetMinValue(1);
    field.SetMaxValue(6);
    field.SetValue(4);
    field.setToolTip(QStringLiteral("Seconds to Play in a Segment"));
    // This one call links the two widgets in both directions. The caption has no tooltip of its
    // own, so the description expected of it below can only come from the field.
    caption.SetFocusControl(&field);

    QAccessibleInterface* face = accessible(&field);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::SpinBox);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Loop Length"));
    EXPECT_EQ(face->text(QAccessible::Description), QStringLiteral("Seconds to Play in a Segment"));
    EXPECT_EQ(accessible(&caption)->text(QAccessible::Description), QStringLiteral("Seconds to Play in a Segment"));
    // Both ways, as AT-SPI's labelled-by and label-for.
    EXPECT_EQ(related(&field, QAccessible::Label), std::vector{accessible(&caption)});
    EXPECT_EQ(related(&caption, QAccessible::Labelled), std::vector{face});
    EXPECT_TRUE(related(&uncaptioned, QAccessible::Label).empty());
    EXPECT_TRUE(accessible(&uncaptioned)->text(QAccessible::Name).isEmpty());

    QAccessibleValueInterface* value = face->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 4);
    EXPECT_EQ(value->minimumValue().toInt(), 1);
    EXPECT_EQ(value->maximumValue().toInt(), 6);
    QAccessibleTextInterface* text = face->textInterface();
    ASSERT_NE(text, nullptr);
    // The text is the bare digits, with characterCount() as the end offset, and the Value text
    // agrees with it.
    EXPECT_EQ(text->text(0, text->characterCount()), QStringLiteral("4"));
    EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("4"));
    // A screen reader's "increase" steps the field as its up button does.
    face->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    // One step up from 4. The two decreases that follow go from 5 through 4 to 3, all inside the
    // limits 1 to 6.
    EXPECT_EQ(field.Value(), 5);
    face->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    face->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(field.Value(), 3);
}

// A screen reader that hears what the label says.
class LabelAnnouncements : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The name is read while the event is being delivered, so each entry is what a screen
        // reader would have got at that moment. Events from other objects, or of other types, are
        // dropped.
        SetScreenReaderSink([this](QAccessibleEvent& event) {
            if (event.type() == QAccessible::NameChanged && event.object() == &label)
                told.push_back(event.accessibleInterface()->text(QAccessible::Name));
        });
    }
    // The sink captures this fixture, so it is emptied before the members are destroyed; an event
    // sent later would otherwise reach a dead object.
    void TearDown() override { SetScreenReaderSink({}); }

    QWidget window;
    // Declared after its parent so that it is destroyed first and leaves the window's child list.
    // In the other order the window would delete a member it does not own.
    TLabel label{QStringLiteral("00.00"), &window};
    std::vector<QString> told;
};

TEST_F(LabelAnnouncements, EveryNewCaptionIsToldWithoutAnInterval)
{
    // Four captions are set but three are told: the second " 0.02" changes nothing, so it raises
    // no event.
    for (const char* caption : {" 0.00", " 0.02", " 0.02", " 0.05"})
        label.SetCaption(QString::fromLatin1(caption));
    EXPECT_EQ(told, (std::vector<QString>{QStringLiteral(" 0.00"), QStringLiteral(" 0.02"), QStringLiteral(" 0.05")}));
}

TEST_F(LabelAnnouncements, WithinAnIntervalOnlyTheFirstAndWhatIsAnnouncedAreTold)
{
    // An hour cannot run out during the test, so whatever is told after the first caption comes
    // from AnnounceCaption() and not from the interval's end.
    label.SetScreenReaderInterval(1h);
    for (const char* caption : {" 1.00", " 1.02", " 1.04"})
        label.SetCaption(QString::fromLatin1(caption));
    EXPECT_EQ(told, std::vector<QString>{QStringLiteral(" 1.00")});
    // The first call tells the latest caption held back, " 1.04", and " 1.02" is lost for good.
    // The second call finds nothing untold and adds nothing.
    label.AnnounceCaption();
    label.AnnounceCaption();
    EXPECT_EQ(told, (std::vector<QString>{QStringLiteral(" 1.00"), QStringLiteral(" 1.04")}));
}

TEST_F(LabelAnnouncements, TheLatestCaptionIsToldAtTheIntervalsEnd)
{
    label.SetScreenReaderInterval(20ms);
    label.SetCaption(QStringLiteral(" 2.00"));
    label.SetCaption(QStringLiteral(" 2.01"));
    label.SetCaption(QStringLiteral(" 2.02"));
    // The first caption is told at once and the rest wait for the interval to end, which needs the
    // event loop to run. Hence the pump, which waits for a second entry.
    ASSERT_TRUE(PumpUntil([this] { return told.size() >= 2; }));
    EXPECT_EQ(told.front(), QStringLiteral(" 2.00"));
    EXPECT_EQ(told.back(), QStringLiteral(" 2.02"));
    // Told once only, though the timer has gone by.
    label.AnnounceCaption();
    EXPECT_EQ(told.back(), QStringLiteral(" 2.02"));
    EXPECT_LE(told.size(), 3u);
}

// What a screen reader is told to say, from the events it is sent.
class Announcements : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetScreenReaderSink([this](QAccessibleEvent& event) {
            // An announcement reaches the sink as the showing of an object whose name is the words
            // to say.
            if (event.type() != QAccessible::ObjectShow)
                return;
            QAccessibleInterface* face = event.accessibleInterface();
            said.push_back(face->text(QAccessible::Name));
            voices.push_back(face);
        });
    }
    void TearDown() override { SetScreenReaderSink({}); }

    QWidget window;
    std::vector<QString> said;
    // Filled in step with said, so the same index in both belongs to one announcement. The
    // pointers are Qt's and are not owned here.
    std::vector<QAccessibleInterface*> voices;
};

TEST_F(Announcements, AWindowSaysThemThroughAHiddenNotificationInAStatusBar)
{
    // The field sits two levels down, so its announcement has to find its way up to the window.
    QWidget inner(&window);
    QWidget field(&inner);
    window.show();
    Announce(field, QStringLiteral("copied 00:12:34"));
    Announce(window, QStringLiteral("speed 0.95"));
    // An empty text says nothing: three calls, two announcements.
    Announce(window, QString());
    ASSERT_EQ(said, (std::vector<QString>{QStringLiteral("copied 00:12:34"), QStringLiteral("speed 0.95")}));
    // One voice for the window, wherever in it the announcement comes from.
    EXPECT_EQ(voices[0], voices[1]);
    QAccessibleInterface* voice = voices[0];
    EXPECT_EQ(voice->role(), QAccessible::Notification);
    ASSERT_NE(voice->parent(), nullptr);
    EXPECT_EQ(voice->parent()->role(), QAccessible::StatusBar);
    // The chain is notification, status bar, window, with nothing in between.
    EXPECT_EQ(voice->parent()->parent()->object(), &window);
    EXPECT_TRUE(voice->state().invisible);
    EXPECT_FALSE(voice->state().focusable);
    // Never seen, never in the way of the focus.
    for (QWidget* part : window.findChildren<QWidget*>()) {
        // These two are the test's own and are visible with the window. Any other child was added
        // by the announcements.
        if (part == &inner || part == &field)
            continue;
        EXPECT_FALSE(part->isVisible());
        EXPECT_EQ(part->focusPolicy(), Qt::NoFocus);
    }
}

TEST(AnnouncementsUnheard, NothingIsMadeWhileNoScreenReaderListens)
{
    // This test sets no sink, so a listener found here is a real one on the machine, and the
    // expectation below would not apply.
    if (hollisk::forms::ScreenReaderListening())
        GTEST_SKIP() << "an assistive technology listens";
    QWidget window;
    Announce(window, QStringLiteral("playing"));
    // The hidden widgets that carry announcements are made on demand, so a window nobody listens
    // to gains no children.
    EXPECT_TRUE(window.findChildren<QWidget*>().isEmpty());
}

TEST(MenuItemAccessibility, AnItemsShortcutIsReadWithIt)
{
    // Called before the menu's interface is first asked for, since Qt keeps the interface it has
    // once made for an object.
    hollisk::forms::InstallAccessibility();
    QWidget window;
    QMenu menu(&window);
    // The ampersand marks a mnemonic and is left out of the name read below.
    QAction* slower = menu.addAction(QStringLiteral("&Slower"));
    slower->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    QAction* speed = menu.addAction(QStringLiteral("0.95\u00D7"));
    speed->setCheckable(true);
    speed->setChecked(true);
    QMenu* submenu = menu.addMenu(QStringLiteral("More"));
    QAccessibleInterface* menuFace = accessible(&menu);
    ASSERT_EQ(menuFace->childCount(), 3);

    QAccessibleInterface* item = menuFace->child(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->object(), slower);
    EXPECT_EQ(item->role(), QAccessible::MenuItem);
    EXPECT_EQ(item->text(QAccessible::Name), QStringLiteral("Slower"));
    EXPECT_EQ(item->parent(), menuFace);
    QAccessibleActionInterface* actions = item->actionInterface();
    ASSERT_NE(actions, nullptr);
    // Mnemonic; path; accelerator, as screen readers read it.
    EXPECT_EQ(
        actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
        QStringList{QStringLiteral(";;") + QKeySequence(Qt::CTRL | Qt::Key_Minus).toString(QKeySequence::NativeText)});
    int triggered = 0;
    QObject::connect(slower, &QAction::triggered, [&] { ++triggered; });
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(triggered, 1);
    // The interface fetched earlier must follow the action's state, and the count must stay at 1
    // after the next press.
    slower->setEnabled(false);
    EXPECT_TRUE(item->state().disabled);
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(triggered, 1) << "a disabled item does nothing";

    QAccessibleInterface* checked = menuFace->child(1);
    EXPECT_TRUE(checked->state().checkable);
    EXPECT_TRUE(checked->state().checked);
    // Without a shortcut the list is empty, rather than holding a string of bare separators.
    EXPECT_TRUE(checked->actionInterface()->keyBindingsForAction(QAccessibleActionInterface::pressAction()).isEmpty());
    // An item that opens a menu stays Qt's own.
    EXPECT_EQ(menuFace->child(2)->object(), submenu->menuAction());
    // The single child is the submenu itself.
    EXPECT_EQ(menuFace->child(2)->childCount(), 1);
}

TEST(ScrollBarAccessibility, APositionSaidInWordsIsInTheNameAndSaidAfterEachMoveWithTheFocus)
{
    std::vector<QString> said;
    // The sink refers to a local of this test, so it is cleared on the last line, before that
    // local goes away.
    SetScreenReaderSink([&](QAccessibleEvent& event) {
        if (event.type() == QAccessible::ObjectShow)
            said.push_back(event.accessibleInterface()->text(QAccessible::Name));
    });
    QWidget window;
    TScrollBar plain(&window);
    TScrollBar spoken(&window);
    for (TScrollBar* bar : {&plain, &spoken}) {
        bar->SetMax(4000);
        bar->SetPosition(65);
    }
    plain.setAccessibleName(QStringLiteral("Media Position Indicator"));
    spoken.setAccessibleName(QStringLiteral("User Start Position Selector"));
    // The function turns a position into words. They are appended to the accessible name after a
    // comma, and are said alone when the bar moves.
    spoken.SetSpokenPosition([](int position) { return QStringLiteral("at %1").arg(position); });
    window.show();

    QAccessibleInterface* plainFace = accessible(&plain);
    EXPECT_EQ(plainFace->role(), QAccessible::ScrollBar);
    EXPECT_EQ(plainFace->text(QAccessible::Name), QStringLiteral("Media Position Indicator"));
    ASSERT_NE(plainFace->valueInterface(), nullptr);
    EXPECT_EQ(plainFace->valueInterface()->currentValue().toInt(), 65);
    EXPECT_EQ(plainFace->valueInterface()->maximumValue().toInt(), 4000);
    // The words, not a number beside them.
    QAccessibleInterface* spokenFace = accessible(&spoken);
    EXPECT_EQ(spokenFace->text(QAccessible::Name), QStringLiteral("User Start Position Selector, at 65"));
    // With no value interface a screen reader has no raw number to read out after the words.
    EXPECT_EQ(spokenFace->valueInterface(), nullptr);

    // Moved first before the test gives either bar the focus, then while the other bar has it.
    // Both moves must stay silent, though they still take the position from 65 to 67.
    spoken.SetPosition(66);
    plain.setFocus();
    spoken.SetPosition(67);
    EXPECT_TRUE(said.empty()) << "said only with the focus";
    spoken.setFocus();
    // Focus may arrive only after events are handled, and a key pressed before then would move the
    // bar without a word.
    ASSERT_TRUE(PumpUntil([&] { return spoken.hasFocus(); }));
    QTest::keyClick(&spoken, Qt::Key_Right);
    // The plain bar has no words for its position and no focus, so its move adds nothing. The one
    // entry is the spoken bar's step from 67 to 68.
    QTest::keyClick(&plain, Qt::Key_Right);
    EXPECT_EQ(said, std::vector<QString>{QStringLiteral("at 68")});
    EXPECT_EQ(spokenFace->text(QAccessible::Name), QStringLiteral("User Start Position Selector, at 68"));
    SetScreenReaderSink({});
}

TEST(SpinEditAccessibility, AFieldWithoutLimitsReportsItsRangeWidenedToItsValue)
{
    QWidget window;
    TSpinEdit unlimited(&window);
    unlimited.SetReportedRange(-75, 75);
    TSpinEdit limited(&window);
    limited.SetMinValue(1);
    limited.SetMaxValue(6);
    // Wider than the limits 1 to 6 and set after them, yet it must not replace them.
    limited.SetReportedRange(-75, 75);
    struct Case {
        std::int64_t value;
        int min;
        int max;
    };
    constexpr int lowest = std::numeric_limits<std::int32_t>::min();
    // A value inside the range, or on its edge, leaves it alone: 3 and -75 both report -75 to 75.
    // One outside moves only the end it passes: 100 raises the maximum to 100, and the lowest
    // 32-bit value becomes the minimum while the maximum returns to 75, so widening does not carry
    // over from one value to the next.
    for (const Case& c : {Case{3, -75, 75}, Case{-75, -75, 75}, Case{100, -75, 100}, Case{lowest, lowest, 75}}) {
        SCOPED_TRACE(c.value);
        unlimited.SetValue(c.value);
        QAccessibleValueInterface* value = accessible(&unlimited)->valueInterface();
        EXPECT_EQ(value->currentValue().toLongLong(), c.value);
        EXPECT_EQ(value->minimumValue().toInt(), c.min);
        EXPECT_EQ(value->maximumValue().toInt(), c.max);
    }
    // Limits are the range.
    EXPECT_EQ(accessible(&limited)->valueInterface()->minimumValue().toInt(), 1);
    EXPECT_EQ(accessible(&limited)->valueInterface()->maximumValue().toInt(), 6);
}

} // namespace
