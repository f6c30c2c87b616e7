/*
 * Checks the gain, the speech filter and the choice of channel in the main window. Changes go in
 * by key, by menu item or straight through the form's Listening object, and the tests follow them
 * to the aids it holds, the log of the scripted sound device, the checks in the menu, the window
 * title and the words sent to a screen reader. The gain moves in steps of 3 dB between 0 and 24.
 * The last test deletes the form and builds a new one to see which settings come back.
 */
#include "platform/forms/accessibility.h"
#include "tests/support/configuration_folder.h"
#include "tests/ui/window_fixture.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>

using namespace hollisk;
using hollisk::audio::ChannelChoice;
using hollisk::audio::ListeningAids;
using hollisk::testing::WindowTest;

namespace {

const QString Caption = QStringLiteral("Hollisk Transcription Tool");

ListeningAids aidsOf(int gainDb, bool filter, ChannelChoice channel)
{
    ListeningAids aids;
    aids.gainDb = gainDb;
    aids.speechFilter = filter;
    aids.channel = channel;
    return aids;
}

class ListeningControlsTest : public WindowTest {
protected:
    void SetUp() override
    {
        // Comes before the form is built, and a failure here keeps the test body from running.
        ASSERT_TRUE(configuration_.IsValid());
        WindowTest::SetUp();
        // Installed after the form is built, so said starts empty and holds only what is announced
        // during the test.
        forms::SetScreenReaderSink([this](QAccessibleEvent& event) {
            if (event.type() == QAccessible::ObjectShow)
                said.push_back(event.accessibleInterface()->text(QAccessible::Name).toStdString());
        });
    }
    void TearDown() override
    {
        // The sink captures this fixture, so it is taken away before the form is torn down and the
        // fixture itself goes.
        forms::SetScreenReaderSink({});
        WindowTest::TearDown();
    }

    // Goes through form on each call, so after a restart it reaches the new form's menu.
    ui::ListeningControls& controls() { return *form->ListeningMenu; }

    hollisk::testing::ConfigurationFolder configuration_;
    std::vector<std::string> said;
};

} // namespace

TEST_F(ListeningControlsTest, CtrlUpAndDownStepTheGainWhereverTheFocusIsInTheWindow)
{
    // Among these are the number fields and the start selector, which have their own use for the
    // arrow keys, so Ctrl with an arrow must reach the gain ahead of them.
    QWidget* focusable[] = {form->Button1,   form->Button2,   form->CheckBox1, form->SpinEdit1,
                            form->SpinEdit2, form->SpinEdit3, form->Button4,   form->ScrollBar2};
    for (QWidget* widget : focusable) {
        SCOPED_TRACE(widget->metaObject()->className());
        widget->setFocus();
        // Focus may arrive only after events are handled, and a key sent earlier would test the
        // wrong situation.
        ASSERT_TRUE(hollisk::testing::PumpUntil([&] { return widget->hasFocus(); }));
        // Back to 0 for each widget, so that two steps up give 6 dB and one down gives 3 dB every
        // time.
        form->Listening->SetGainDb(0);
        QTest::keyClick(widget, Qt::Key_Up, Qt::ControlModifier);
        QTest::keyClick(widget, Qt::Key_Up, Qt::ControlModifier);
        EXPECT_EQ(form->Listening->Aids().gainDb, 6);
        QTest::keyClick(widget, Qt::Key_Down, Qt::ControlModifier);
        EXPECT_EQ(form->Listening->Aids().gainDb, 3);
    }
    // The fields and the selector kept their own values: the keys did not step them.
    EXPECT_EQ(form->SpinEdit1->text(), QStringLiteral("6"));
    EXPECT_EQ(form->SpinEdit2->text(), QStringLiteral("3"));
    EXPECT_EQ(form->SpinEdit3->text(), QStringLiteral("3"));
    EXPECT_EQ(form->ScrollBar2->Position(), 0);

    // The range's ends hold.
    struct Case {
        int from;
        Qt::Key key;
        int expected;
    };
    // From 24 a step up would give 27 and is held at 24; from 0 a step down stays at 0. The step
    // from 21 reaches the upper end exactly.
    for (const Case c : {Case{24, Qt::Key_Up, 24}, Case{0, Qt::Key_Down, 0}, Case{21, Qt::Key_Up, 24}}) {
        form->Listening->SetGainDb(c.from);
        QTest::keyClick(form->Button1, c.key, Qt::ControlModifier);
        EXPECT_EQ(form->Listening->Aids().gainDb, c.expected) << "from " << c.from;
    }
}

TEST_F(ListeningControlsTest, TheMenuItemsAreCheckedAndReachThePlayer)
{
    QMenu& menu = *form->Menu->Menu();
    struct Item {
        QAction* action;
        const char* text;
        const char* key;
    };
    // An empty key means that the item has no shortcut.
    const Item items[] = {
        {controls().LouderAction(), "Louder", "Ctrl+Up"},
        {controls().QuieterAction(), "Quieter", "Ctrl+Down"},
        {controls().NoGainAction(), "No Gain", ""},
        {controls().SpeechFilterAction(), "Speech Filter", ""},
        {controls().ChannelActions()[0], "Both Channels", ""},
        {controls().ChannelActions()[1], "Left Channel Only", ""},
        {controls().ChannelActions()[2], "Right Channel Only", ""},
    };
    for (const Item& item : items) {
        EXPECT_EQ(item.action->text().toStdString(), item.text);
        EXPECT_EQ(item.action->shortcut().toString().toStdString(), item.key);
        EXPECT_TRUE(menu.actions().contains(item.action)) << item.text;
    }
    EXPECT_TRUE(controls().ChannelActions()[0]->isChecked());
    EXPECT_FALSE(controls().SpeechFilterAction()->isChecked());

    LoadRecording("/r/interview.wav", 20000);
    struct Step {
        QAction* action;
        ListeningAids expected;
        const char* checkedChannel;
    };
    // Each step starts from the state the one before left, so the order matters: the filter's
    // first trigger turns it on and its second turns it off, and No Gain leaves the filter and
    // channel as they are.
    const Step steps[] = {
        {controls().SpeechFilterAction(), aidsOf(0, true, ChannelChoice::Both), "Both Channels"},
        {controls().ChannelActions()[1], aidsOf(0, true, ChannelChoice::Left), "Left Channel Only"},
        {controls().LouderAction(), aidsOf(3, true, ChannelChoice::Left), "Left Channel Only"},
        {controls().ChannelActions()[2], aidsOf(3, true, ChannelChoice::Right), "Right Channel Only"},
        {controls().SpeechFilterAction(), aidsOf(3, false, ChannelChoice::Right), "Right Channel Only"},
        {controls().NoGainAction(), aidsOf(0, false, ChannelChoice::Right), "Right Channel Only"},
        {controls().ChannelActions()[0], aidsOf(0, false, ChannelChoice::Both), "Both Channels"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.action->text().toStdString());
        step.action->trigger();
        EXPECT_EQ(form->Listening->Aids(), step.expected);
        // Taking the last element of an empty log would be undefined, so the test stops here if
        // nothing reached the device.
        ASSERT_FALSE(audio->log.aids.empty());
        EXPECT_EQ(audio->log.aids.back(), step.expected) << "the open recording's device has them";
        EXPECT_EQ(controls().SpeechFilterAction()->isChecked(), step.expected.speechFilter);
        // Every channel item is compared, so exactly one may be checked: the former choice has to
        // lose its mark.
        for (QAction* channel : controls().ChannelActions())
            EXPECT_EQ(channel->isChecked(), channel->text().toStdString() == step.checkedChannel);
    }
    // Choosing the checked side again leaves it checked.
    controls().ChannelActions()[0]->trigger();
    EXPECT_TRUE(controls().ChannelActions()[0]->isChecked());

    // A recording opened later plays with the aids as they are.
    form->Listening->SetGainDb(9);
    // Emptied so that the entry found below must come from opening the second recording, not from
    // the gain set just before.
    audio->log.aids.clear();
    LoadRecording("/r/other.wav", 20000);
    ASSERT_FALSE(audio->log.aids.empty());
    EXPECT_EQ(audio->log.aids.back(), aidsOf(9, false, ChannelChoice::Both));
}

TEST_F(ListeningControlsTest, TheTitleShowsAGainOtherThanZeroAsItShowsASpeed)
{
    EXPECT_EQ(form->windowTitle(), Caption);
    QTest::keyClick(form->Button1, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(form->Button1, Qt::Key_Up, Qt::ControlModifier);
    // Two steps of 3 dB. The gain is shown with its sign.
    EXPECT_EQ(form->windowTitle(), Caption + QStringLiteral(" (+6 dB)"));
    form->Speed->SetPercent(75);
    // The gain stands before the speed, each in its own brackets.
    EXPECT_EQ(form->windowTitle(), Caption + QStringLiteral(" (+6 dB) (0.75") + QChar(0x00D7) + QStringLiteral(")"));
    form->Speed->Reset();
    LoadRecording("/r/interview.wav", 20000);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("interview.wav - ") + Caption + QStringLiteral(" (+6 dB)"));
    form->Listening->SetSpeechFilter(true); // not in the title
    EXPECT_EQ(form->windowTitle(), QStringLiteral("interview.wav - ") + Caption + QStringLiteral(" (+6 dB)"));
    QTest::keyClick(form->Button1, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(form->Button1, Qt::Key_Down, Qt::ControlModifier);
    // Back at 0 dB the brackets go altogether; the title does not read "+0 dB".
    EXPECT_EQ(form->windowTitle(), QStringLiteral("interview.wav - ") + Caption);
}

TEST_F(ListeningControlsTest, AScreenReaderHearsEachChange)
{
    QTest::keyClick(form->Button1, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(form->Button1, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(form->Button1, Qt::Key_Down, Qt::ControlModifier);
    controls().NoGainAction()->trigger();
    controls().NoGainAction()->trigger(); // no change, nothing said
    controls().SpeechFilterAction()->trigger();
    controls().ChannelActions()[1]->trigger();
    controls().ChannelActions()[1]->trigger();
    controls().ChannelActions()[2]->trigger();
    controls().SpeechFilterAction()->trigger();
    controls().ChannelActions()[0]->trigger();
    // Nine announcements for eleven actions: the second No Gain and the second choice of the left
    // channel change nothing. The list is compared whole, so an extra or repeated announcement
    // fails as well as a missing one.
    EXPECT_EQ(said,
              (std::vector<std::string>{"gain plus 3 decibels", "gain plus 6 decibels", "gain plus 3 decibels",
                                        "gain 0 decibels", "speech filter on", "left channel only",
                                        "right channel only", "speech filter off", "both channels"}));
}

TEST_F(ListeningControlsTest, KeptThroughTheMemoryOnlyWhenItIsOn)
{
    // The old form is deleted before the new one is built, so anything kept has to pass through
    // the stored settings. form is set again because it would otherwise point to the deleted one.
    const auto restart = [this] {
        delete ui::Form1;
        ui::Form1 = new ui::TForm1;
        form = ui::Form1;
    };
    form->Listening->SetGainDb(12);
    form->Listening->SetSpeechFilter(true);
    form->Listening->SetChannel(ChannelChoice::Right);
    restart();
    EXPECT_EQ(form->Listening->Aids(), ListeningAids{}) << "the memory is off: nothing kept";

    form->Memory->Action()->trigger();
    ASSERT_TRUE(form->Memory->Enabled());
    // Set again, because the restart put the aids back to their defaults.
    form->Listening->SetGainDb(12);
    form->Listening->SetSpeechFilter(true);
    form->Listening->SetChannel(ChannelChoice::Right);
    // Saved explicitly, so the test does not depend on when the memory would write by itself.
    form->Memory->SaveSettings();
    restart();
    EXPECT_EQ(form->Listening->Aids(), aidsOf(12, true, ChannelChoice::Right));
    // The title and the menu's checks must follow the restored values too, not just the aids
    // themselves.
    EXPECT_EQ(form->windowTitle(), Caption + QStringLiteral(" (+12 dB)"));
    EXPECT_TRUE(controls().SpeechFilterAction()->isChecked());
    EXPECT_TRUE(controls().ChannelActions()[2]->isChecked());
}
