// What a screen reader hears of the two windows: a name and a description
// for every control, the fields by their labels, and the position as it runs.
#include "platform/forms/accessibility.h"
#include "tests/ui/window_fixture.h"
#include "ui/playback_arithmetic.h"
#include "ui/spoken_status.h"
#include "ui/time_box.h"

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>

#include <algorithm>

using namespace hollisk;
using hollisk::testing::WindowTest;

namespace {

// Reads one text as assistive software would, through the control's accessible interface. A
// control without one gives "(none)", so a comparison fails with readable text instead of
// dereferencing null.
QString accessibleText(QWidget* control, QAccessible::Text text)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    return face ? face->text(text) : QStringLiteral("(none)");
}

} // namespace

using ScreenReader = WindowTest;

// Checks both ways: each table row against its control's interface, then each shown control of
// both windows against the table. A control added to either window needs a row here.
TEST_F(ScreenReader, EveryControlHasANameAndADescription)
{
    ui::TAboutBox* about = ui::AboutBox;
    struct Control {
        QWidget* control;
        QAccessible::Role role;
        const char* name;
        const char* description;
    };
    // The values are those before any recording is loaded. A caption label and its field share a
    // name and description, and the start selector's name carries its position, "0 seconds", while
    // its description does not.
    const Control controls[] = {
        {form->Button1, QAccessible::Button, "Load", "Load a WAV File for Transcription"},
        {form->Button2, QAccessible::Button, "Play", "Play WAV File with Current Settings"},
        {form->CheckBox1, QAccessible::CheckBox, "Cancel?", "Cancel Playing of WAV File"},
        {form->SpinEdit1, QAccessible::SpinBox, "Loop Length", "Seconds to Play in a Segment"},
        {form->SpinEdit2, QAccessible::SpinBox, "Loop Iterations", "How Many Times to Play a Segment"},
        {form->SpinEdit3, QAccessible::SpinBox, "Increment", "How Many Seconds to Advance for Next Segment"},
        {form->Button4, QAccessible::Button, "About", "Show the program's name and version"},
        {form->Label1, QAccessible::StaticText, "Loop Length", "Seconds to Play in a Segment"},
        {form->Label2, QAccessible::StaticText, "Loop Iterations", "How Many Times to Play a Segment"},
        {form->Label3, QAccessible::StaticText, "Increment", "How Many Seconds to Advance for Next Segment"},
        {form->Label4, QAccessible::StaticText, "File:", "Currently Selected File"},
        {form->Label5, QAccessible::StaticText, "00.00", "Position in Seconds"},
        {form->ScrollBar1, QAccessible::ScrollBar, "Media Position Indicator", "Media Position Indicator"},
        {form->ScrollBar2, QAccessible::ScrollBar, "User Start Position Selector, 0 seconds",
         "User Start Position Selector"},
        {about->ProgramIcon, QAccessible::Graphic, "Program picture", "A picture of the program"},
        {about->ProductName, QAccessible::StaticText, "Hollisk Transcription Tool", "The program's name"},
        {about->Version, QAccessible::StaticText, "Version 1.00", "The program's version"},
        {about->Copyright, QAccessible::StaticText, "\u00A9 2026 the Hollisk Transcription Tool authors", "Copyright"},
        {about->Comments, QAccessible::StaticText, "Feedback: the project issue tracker", "Where to send feedback"},
        {about->OKButton, QAccessible::Button, "OK", "Close the About window"},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(c.control);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), c.role);
        EXPECT_EQ(face->text(QAccessible::Name), QString::fromUtf8(c.name));
        EXPECT_EQ(face->text(QAccessible::Description), QString::fromUtf8(c.description));
    }
    // And no shown control is left out of the table (a box the window opens
    // is a window of its own).
    for (QWidget* window : {static_cast<QWidget*>(form), static_cast<QWidget*>(about)}) {
        for (QWidget* child : window->findChildren<QWidget*>()) {
            // Picks out by type what counts as a control. Plain containers fall through, and so
            // does the line edit that Qt puts inside a spin box, which is covered by the spin
            // box's own row.
            const bool control = qobject_cast<forms::TLabel*>(child) || qobject_cast<QLabel*>(child) ||
                qobject_cast<QAbstractButton*>(child) || qobject_cast<QAbstractSpinBox*>(child) ||
                qobject_cast<forms::TScrollBar*>(child);
            // isHidden() tells whether the child itself was hidden, not whether it is on screen,
            // so controls of a window that is not open are still checked. findChildren() also
            // descends into child windows, hence the window() test.
            if (!control || child->isHidden() || child->window() != window)
                continue;
            const bool listed = std::any_of(std::begin(controls), std::end(controls),
                                            [child](const Control& c) { return c.control == child; });
            EXPECT_TRUE(listed) << child->metaObject()->className();
        }
    }
    // The label and the file name follow what they show.
    audio->AddRecording("/r/Gespräch 1.wav", 4000);
    Load("/r/Gespräch 1.wav");
    EXPECT_EQ(accessibleText(form->Label4, QAccessible::Name), QStringLiteral("Gespräch 1.wav"));
}

// Checks the relation from both ends: the field must report its caption as its label, and the
// caption must report the field as what it labels.
TEST_F(ScreenReader, TheFieldsAreLabelledByTheirCaptions)
{
    const std::pair<forms::TLabel*, forms::TSpinEdit*> pairs[] = {
        {form->Label1, form->SpinEdit1}, {form->Label2, form->SpinEdit2}, {form->Label3, form->SpinEdit3}};
    for (const auto& [label, field] : pairs) {
        SCOPED_TRACE(label->Caption().toStdString());
        QAccessibleInterface* labelFace = QAccessible::queryAccessibleInterface(label);
        QAccessibleInterface* fieldFace = QAccessible::queryAccessibleInterface(field);
        const auto labelledBy = fieldFace->relations(QAccessible::Label);
        // Exactly one relation is required, and the assertion also keeps front() off an empty
        // list.
        ASSERT_EQ(labelledBy.size(), 1);
        EXPECT_EQ(labelledBy.front().first, labelFace);
        const auto labels = labelFace->relations(QAccessible::Labelled);
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels.front().first, fieldFace);
    }
}

// Compares what was told with the starts the sound service was asked for, so the expected texts
// come from the audio log and not from the label under test.
TEST_F(ScreenReader, HearsThePositionAtEachPlaysStartAndWhereTheRunEnds)
{
    std::vector<QString> told;
    // The sink refers to the local list, so it must be removed before this test returns. The event
    // itself carries no text; the name is read at the moment of the event, before the next change
    // replaces it.
    forms::SetScreenReaderSink([&](QAccessibleEvent& event) {
        if (event.type() == QAccessible::NameChanged && event.object() == form->Label5)
            told.push_back(event.accessibleInterface()->text(QAccessible::Name));
    });
    LoadRecording("/r/ten.wav", 10000);
    Play();
    forms::SetScreenReaderSink({});

    // Each play's start is told, in order, among whatever else was told.
    const QChar separator = QLocale::system().decimalPoint().front();
    std::vector<QString> starts;
    for (const auto& play : audio->log.plays)
        starts.push_back(ui::PositionText(static_cast<std::int32_t>(play.fromMs), separator));
    // Twelve plays with four distinct starts: each segment plays three times from the same place.
    // unique() drops only neighbouring repeats, which is enough because the plays of a segment
    // follow one another.
    ASSERT_EQ(starts.size(), 12u);
    // A play that starts where the one before it did shows no new text.
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    ASSERT_EQ(starts.size(), 4u);
    auto next = told.begin();
    for (const QString& start : starts) {
        // Each search resumes just past the last match, so the starts must be told in this order
        // while other positions may come between them. The assertion stops the test before the
        // iterator could move past the end.
        next = std::find(next, told.end(), start);
        ASSERT_NE(next, told.end()) << "not told: " << start.toStdString();
        ++next;
    }
    // Then where the run ended.
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), form->Label5->Caption());
    // The last text is the recording's full length, 10000 ms, not the start of the last play.
    EXPECT_EQ(told.back(), ui::PositionText(10000, separator));
}

// What the window has a screen reader say beyond the focused control.
class SpokenStatusTest : public WindowTest {
protected:
    // The sink goes in after the base has set the window up, so nothing announced during that
    // setup is in the list. Only ObjectShow events are kept; name changes such as the running
    // position are left out.
    void SetUp() override
    {
        WindowTest::SetUp();
        forms::SetScreenReaderSink([this](QAccessibleEvent& event) {
            if (event.type() == QAccessible::ObjectShow)
                said.push_back(event.accessibleInterface()->text(QAccessible::Name).toStdString());
        });
    }
    // The sink holds this fixture's pointer, so it is removed before the base tears down and must
    // not outlive the test.
    void TearDown() override
    {
        forms::SetScreenReaderSink({});
        WindowTest::TearDown();
    }

    // Once, at the nth play a run asks for.
    void AtPlay(int n, std::function<void()> action)
    {
        // The counter is shared because the connected lambda outlives this call. It counts plays
        // from the moment of connecting, across runs, and never starts again; each call has its
        // own counter, so several actions can wait for different plays.
        auto count = std::make_shared<int>(0);
        QObject::connect(form, &ui::TForm1::SegmentPlayRequested, form, [count, n, action](std::int32_t, std::int32_t) {
            if (++*count == n)
                action();
        });
    }

    // Messages in the order heard, as UTF-8. Loading a recording and changing the speed add to it
    // too, so tests clear it just before the step they check.
    std::vector<std::string> said;
};

TEST_F(SpokenStatusTest, TheFileAsItLoadsAndInTheTitle)
{
    LoadRecording("/r/Gespräch 1.wav", 75400);
    // 75400 ms is 75 whole seconds, told as 1 minute 15 seconds. Comparing the whole list also
    // proves that a load says one thing only.
    EXPECT_EQ(said, std::vector<std::string>{"Gespräch 1.wav, 1 minute 15 seconds"});
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Gespräch 1.wav - Hollisk Transcription Tool"));
    form->Speed->SetPercent(75);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Gespräch 1.wav - Hollisk Transcription Tool (0.75×)"));
    form->OpenFile(forms::SystemFileName::FromText(QStringLiteral("/r/Gespräch 1.wav")));
    // Only the last message is compared, as the speed change before it has spoken as well.
    EXPECT_EQ(said.back(), "Gespräch 1.wav, 1 minute 15 seconds") << "and again, however it is opened";
}

// Comparing the whole list shows that the plays between the start and the end of a run add no
// messages of their own.
TEST_F(SpokenStatusTest, ARunsStartAndEndOnceEachHowEverItEnds)
{
    struct Case {
        const char* how;
        std::function<void()> atSecondPlay;
        const char* end;
    };
    const Case cases[] = {
        {"to the end", {}, "end of recording"},
        {"cancelled", [this] { form->CheckBox1->setChecked(true); }, "stopped"},
        {"paused", [this] { form->Pause(); }, "paused"},
    };
    LoadRecording("/r/ten.wav", 10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        form->ScrollBar2->SetPosition(0);
        // The first case has no action; an empty std::function would throw if it were called at
        // the second play.
        if (c.atSecondPlay)
            AtPlay(2, c.atSecondPlay);
        said.clear();
        Play();
        EXPECT_EQ(said, (std::vector<std::string>{"playing", c.end}));
        // Matches by signal and receiver, which removes the lambda that AtPlay connected with the
        // form as its context, so no hook is carried into the next case.
        QObject::disconnect(form, &ui::TForm1::SegmentPlayRequested, form, nullptr);
    }
}

// Four calls give three messages: 100 to 95, 95 to 90, nothing for setting 90 again, then back to
// 100. The text drops a trailing zero, "0.9", but keeps one decimal in "1.0".
TEST_F(SpokenStatusTest, EachSpeedChange)
{
    form->Speed->Slower();
    form->Speed->Slower();
    form->Speed->SetPercent(90); // no change
    form->Speed->Reset();
    EXPECT_EQ(said, (std::vector<std::string>{"speed 0.95", "speed 0.9", "speed 1.0"}));
}

TEST_F(SpokenStatusTest, SayPositionGivesTheStartOrThePlaysPlaceAndCount)
{
    QAction* sayPosition = form->Spoken->SayPositionAction();
    EXPECT_EQ(sayPosition->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_EQ(sayPosition->text(), QStringLiteral("Say Position"));
    EXPECT_TRUE(form->SpeedMenu->Menu()->actions().contains(sayPosition)) << "in the window's menu";

    LoadRecording("/r/long.wav", 4000000);
    form->ScrollBar2->SetPosition(3725);
    said.clear();
    QTest::keyClick(form->Button1, Qt::Key_P, Qt::ControlModifier);
    // 3725 seconds is 3600 + 2 × 60 + 5. The key is pressed on the Load button, so the shortcut
    // works without the focus being on the selector.
    EXPECT_EQ(said, std::vector<std::string>{"1 hour 2 minutes 5 seconds"});

    // During a run: where the sound is, and which play of the count.
    form->SpinEdit1->SetValue(2);
    form->SpinEdit3->SetValue(2);
    std::vector<std::string> during;
    // Plays 2 and 3 are the last two of the first segment and play 4 is the first of the next, so
    // the count told goes 2, 3 and then 1 again. The third report cancels the run, which lets
    // Play() return.
    for (int play = 2; play <= 4; ++play) {
        AtPlay(play, [&] {
            said.clear();
            sayPosition->trigger();
            // Relies on the action speaking before trigger() returns; the list was emptied just
            // before, so back() is this report.
            during.push_back(said.back());
            if (during.size() == 3)
                form->CheckBox1->setChecked(true);
        });
    }
    form->ScrollBar2->SetPosition(60);
    Play();
    ASSERT_EQ(during.size(), 3u);
    // The position is the player's as the play is asked for: at most the
    // play's start, and in the recording's first minutes from 1 minute on.
    EXPECT_TRUE(QString::fromStdString(during[0]).startsWith(QStringLiteral("1 minute"))) << during[0];
    EXPECT_TRUE(QString::fromStdString(during[0]).endsWith(QStringLiteral(", play 2 of 3"))) << during[0];
    EXPECT_TRUE(QString::fromStdString(during[1]).endsWith(QStringLiteral(", play 3 of 3"))) << during[1];
    EXPECT_TRUE(QString::fromStdString(during[2]).endsWith(QStringLiteral(", play 1 of 3"))) << during[2];
}

TEST_F(SpokenStatusTest, ATimestampCopiedARefusedTimeAndARestoredPlace)
{
    LoadRecording("/r/long.wav", 4000000);
    form->ScrollBar2->SetPosition(754);
    said.clear();
    QTest::keyClick(form->Button1, Qt::Key_T, Qt::ControlModifier);
    // 754 seconds is 12 × 60 + 34; the copied form always shows the hours.
    EXPECT_EQ(said, std::vector<std::string>{"copied 00:12:34"});

    ui::TimeBox& box = *form->GoTo->Box();
    form->GoTo->Open();
    said.clear();
    box.Field()->setText(QStringLiteral("soon"));
    // "soon" is not a time, so accepting it gives a reason instead of a jump, and the box is then
    // closed with reject().
    box.accept();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said.front(), box.Reason()->text().toStdString()) << "the reason under the field, heard";
    box.reject();

    // Told with the recording, as one message: a second straight after
    // would replace it.
    said.clear();
    // The signal is raised by hand and must come before the load: the place is held until the next
    // recording is announced and used up there, as the second load shows.
    Q_EMIT form->Memory->Restored(754);
    form->OpenFile(forms::SystemFileName::FromText(QStringLiteral("/r/long.wav")));
    EXPECT_EQ(said,
              std::vector<std::string>{"long.wav, 1 hour 6 minutes 40 seconds, from 12 minutes 34 seconds, where you "
                                       "stopped"});
    said.clear();
    form->OpenFile(forms::SystemFileName::FromText(QStringLiteral("/r/long.wav")));
    EXPECT_EQ(said, std::vector<std::string>{"long.wav, 1 hour 6 minutes 40 seconds"})
        << "only the load it belonged to";
}

TEST_F(SpokenStatusTest, ASegmentBackOrForwardSaysWhereItWent)
{
    LoadRecording("/r/long.wav", 4000000);
    form->SpinEdit3->SetValue(3);
    form->ScrollBar2->SetPosition(61);
    said.clear();
    form->StepSegment(-1);
    form->StepSegment(1);
    form->StepSegment(1);
    // With an Increment of 3 the selector goes from 61 to 58, to 61 and to 64.
    EXPECT_EQ(said,
              (std::vector<std::string>{"back to 58 seconds", "forward to 1 minute 1 second",
                                        "forward to 1 minute 4 seconds"}));

    // During a run: from the play that sounds, not the selector.
    form->ScrollBar2->SetPosition(0);
    // The second play still starts at 0, so a step of 3 back is held at 0. Clearing first drops
    // "playing", and cancelling afterwards may add a message, so only the first one is compared.
    AtPlay(2, [this] {
        said.clear();
        form->StepSegment(-1);
        form->CheckBox1->setChecked(true);
    });
    Play();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.front(), "back to 0 seconds") << "the step stops at 0";
}

TEST_F(ScreenReader, TheHiddenButtonTakesNoFocusAndTheIncrementHasARange)
{
    EXPECT_EQ(form->Button3->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(form->Button3)->state().focusable);
    // The interface is taken once and asked again after each change, so the range has to be worked
    // out at the time of asking: ±6 at first, ±75 for a recording of 75 seconds.
    QAccessibleValueInterface* increment = QAccessible::queryAccessibleInterface(form->SpinEdit3)->valueInterface();
    EXPECT_EQ(increment->minimumValue().toInt(), -6);
    EXPECT_EQ(increment->maximumValue().toInt(), 6);
    audio->AddRecording("/r/long.wav", 75000);
    Load("/r/long.wav");
    EXPECT_EQ(increment->minimumValue().toInt(), -75);
    EXPECT_EQ(increment->maximumValue().toInt(), 75);
    // Any Increment may still be typed.
    TypeInto(form->SpinEdit3, QStringLiteral("-500"));
    EXPECT_EQ(form->SpinEdit3->Value(), -500);
    // A typed value outside the range widens it, so the value reported never lies below the
    // minimum reported.
    EXPECT_EQ(increment->minimumValue().toInt(), -500);
}
