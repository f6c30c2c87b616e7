// Finding one's place: Go To Time, timestamps, and the memory of where the
// user stopped, in the window with a scripted player.
#include "tests/support/configuration_folder.h"
#include "tests/support/wav_fixture.h"
#include "tests/ui/window_fixture.h"
#include "ui/place_store.h"
#include "ui/settings_file.h"
#include "ui/time_box.h"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>

#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>

using namespace hollisk;
using hollisk::testing::Later;
using hollisk::testing::PumpUntil;
using hollisk::testing::RunTest;
using hollisk::testing::WavFixture;

namespace {
using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
} // namespace

// Runs the window over a configuration folder of its own and works it mostly as a user would, by
// keys and menu actions. Restart() swaps the window while the folder stays, so what the next
// window shows after it can only have come through the settings file. The tests reach the window
// through form, which Restart() replaces: a pointer or reference to one of its parts taken before
// a Restart() must not be used after it.
class PlaceTest : public RunTest {
protected:
    void SetUp() override
    {
        // Each test's settings start from none, as on a first start.
        ASSERT_TRUE(configuration_.IsValid());
        // Comes after the folder check: a failed ASSERT returns from SetUp at once, so without a
        // usable folder neither the base setup nor the test body runs.
        RunTest::SetUp();
        // The clipboard belongs to the whole process, and the Go To box fills itself from it, so a
        // time copied by an earlier test would turn up in this one's box.
        QGuiApplication::clipboard()->clear();
    }

    // Ctrl+G, the text typed into the box, Enter.
    void GoToByKeys(const QString& text)
    {
        // An ASSERT in this helper leaves only the helper. The calling test goes on, and its own
        // checks then fail as well.
        QTest::keyClick(form->Button1, Qt::Key_G, Qt::ControlModifier);
        ui::TimeBox& box = *form->GoTo->Box();
        ASSERT_TRUE(box.isVisible());
        // The box can open with a time taken from the clipboard. Selecting it all first makes the
        // typed text replace it rather than join it.
        box.Field()->selectAll();
        QTest::keyClicks(box.Field(), text);
        QTest::keyClick(box.Field(), Qt::Key_Return);
    }

    QString CopyByKeys()
    {
        // Sent to an edit field, where Ctrl+T has to work as a shortcut too. The whole clipboard
        // is returned, so had the key done nothing, the caller would see whatever was there
        // before.
        QTest::keyClick(form->SpinEdit1, Qt::Key_T, Qt::ControlModifier);
        return QGuiApplication::clipboard()->text();
    }

    // The window closed, as at the program's end, and a new one made, as at
    // the next start.
    void Restart()
    {
        // The old window goes first, so whatever it writes on closing is on disk before the new
        // one reads its settings. The fixture's form is then pointed at the new window, because
        // the helpers work through it.
        delete ui::Form1;
        ui::Form1 = new ui::TForm1;
        form = ui::Form1;
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    }

    // A recording on disk, which the scripted player knows by its path.
    std::string RealRecording(const std::string& name, std::int64_t lengthMs)
    {
        // The file has to exist because a place is kept by canonical path, size and modification
        // time, and a path with no file behind it has no identity. Two recordings made here have
        // the same contents and size, so it is the path that tells them apart.
        const std::string path = files.MakeFile(name, "not read by the scripted player");
        audio->AddRecording(path, lengthMs);
        return path;
    }

    // A new SettingsFile for each call, so that the answer comes from the file and not from what
    // the window holds in memory.
    static ui::SettingsFile SettingsOnDisk() { return ui::SettingsFile(); }

    WavFixture files;

private:
    // A member, so it is in place before SetUp makes use of it and outlasts TearDown: each window
    // of one test finds the same settings.
    hollisk::testing::ConfigurationFolder configuration_;
};

TEST_F(PlaceTest, GoToMovesTheSelectorToTheWholeSecondAsItsOwnHandlerDoes)
{
    // 3600.4 s long, so the last whole second is 3600; the cases at and past the end both have to
    // stop there.
    LoadRecording("/r/hour.wav", 3600400);
    // Checked before the first Go To, so that the flag found set in the loop is known to come from
    // one.
    ASSERT_FALSE(form->startMoved());
    struct Case {
        const char* text;
        int second;
    };
    // 37:12 is 37 * 60 + 12 = 2232. Brackets are passed over and a fraction is dropped, not
    // rounded: 2232.999 stays 2232. 99:00:00 would be 356400 and is held to 3600.
    const Case cases[] = {
        {"37:12", 2232},    {"[00:37:12.9]", 2232}, {"2232.999", 2232}, {"(1:00:00)", 3600},
        {"99:00:00", 3600}, // past the end: the end
        {"0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Second 1 is the answer to none of the cases, so each has to move the selector, even "0"
        // and the three in a row that give 2232.
        form->ScrollBar2->SetPosition(1); // from code: the loop does not hear of it
        GoToByKeys(QString::fromUtf8(c.text));
        EXPECT_FALSE(form->GoTo->Box()->isVisible());
        EXPECT_EQ(form->ScrollBar2->Position(), c.second);
        // Only the selector's handler sets these.
        EXPECT_EQ(form->segmentStartMs(), c.second * 1000);
        EXPECT_TRUE(form->startMoved());
    }
    EXPECT_EQ(beeps, 0);
}

// Compares whole lists of plays instead of a few expected values: whatever the loop does after a
// move by hand, it has to do after a Go To.
TEST_F(PlaceTest, GoToDuringARunPlaysWhatTheSelectorMovedByHandPlays)
{
    // The same run twice, in a fresh window each time: the selector moved to
    // second 10 after the second play, by its own keys, then by Go To.
    const auto run = [this](std::function<void()> move) {
        Restart();
        // PlayedRanges() is read back from this log, so without clearing it the second run's list
        // would begin with the plays of the first.
        audio->log.plays.clear();
        LoadRecording("/r/twenty.wav", 20000);
        AtPlay(2, std::move(move));
        // Ends the run at its ninth play, which gives both lists a fixed length of nine.
        AtPlay(9, [this] { ClickCancel(); });
        Play();
        return PlayedRanges();
    };
    // Ten presses of one second each pass through every second from 1 to 10, where Go To makes a
    // single jump. Equal lists show that the seconds passed on the way leave no trace in the run.
    const Ranges byKeys = run([this] {
        form->ScrollBar2->setFocus();
        for (int i = 0; i < 10; ++i)
            QTest::keyClick(form->ScrollBar2, Qt::Key_Right);
    });
    const Ranges byGoTo = run([this] { GoToByKeys(QStringLiteral("0:10")); });
    EXPECT_EQ(byGoTo, byKeys);
    // Fatal, because the next line reads the third entry. Moved after the second play, the third
    // starts at 10 s and lasts the default six seconds, to 16 s.
    ASSERT_EQ(byGoTo.size(), 9u);
    EXPECT_EQ(byGoTo[2], (std::pair<std::int64_t, std::int64_t>{10000, 16000})) << "the next play is at the new start";
}

TEST_F(PlaceTest, ATextThatIsNotATimeKeepsTheBoxOpenAndSaysWhyWithoutABeep)
{
    LoadRecording("/r/hour.wav", 3600000);
    // Set up before the first refusal, so the count of one below covers that refusal alone, not
    // the repeated ones further on.
    const QSignalSpy refused(form->GoTo, &ui::GoToTime::Refused);
    GoToByKeys(QStringLiteral("37:75"));
    ui::TimeBox& box = *form->GoTo->Box();
    EXPECT_TRUE(box.isVisible());
    EXPECT_TRUE(box.Reason()->isVisible());
    EXPECT_TRUE(box.Reason()->text().contains(QStringLiteral("up to 59"))) << box.Reason()->text().toStdString();
    EXPECT_EQ(box.Field()->accessibleName(), QStringLiteral("Start at:")) << "a screen reader names the field";
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused.front().front().toString(), box.Reason()->text());
    EXPECT_EQ(box.Field()->selectedText(), QStringLiteral("37:75")) << "ready to be typed over";
    // Enter again and again: the same answer, never a beep.
    QTest::keyClick(box.Field(), Qt::Key_Return);
    QTest::keyClick(box.Field(), Qt::Key_Return);
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(form->ScrollBar2->Position(), 0);
    // The refused text is still selected, so one Backspace empties the field. That edit hides the
    // reason, and 37:15 is then typed into an empty field: 37 * 60 + 15 = 2235.
    QTest::keyClick(box.Field(), Qt::Key_Backspace);
    EXPECT_FALSE(box.Reason()->isVisible()) << "a new text is judged anew";
    QTest::keyClicks(box.Field(), QStringLiteral("37:15"));
    QTest::keyClick(box.Field(), Qt::Key_Return);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(form->ScrollBar2->Position(), 2235);
}

// The reason takes lines of its own: the box grows to show them all, above
// its buttons, and still fits the next, longer or shorter, reason.
TEST_F(PlaceTest, TheBoxGrowsToShowTheWholeReasonAboveItsButtons)
{
    LoadRecording("/r/hour.wav", 3600000);
    // Short and long texts take turns, so the box, kept from one to the next, has to fit its size
    // to each reason and not only to the first.
    for (const char* text : {"abc", "37:75", "speaker one began here, then speaker two took the floor", "1:99"}) {
        SCOPED_TRACE(text);
        form->GoTo->Action()->trigger();
        ui::TimeBox& box = *form->GoTo->Box();
        QTest::keyClicks(box.Field(), QString::fromUtf8(text));
        QTest::keyClick(box.Field(), Qt::Key_Return);
        // Qt lays a changed window out through posted events; geometry read before they are
        // handled would be that of the old layout.
        QCoreApplication::processEvents();
        const QLabel& reason = *box.Reason();
        ASSERT_TRUE(reason.isVisible());
        const QRect shown = reason.geometry();
        // Measures the height the text takes when wrapped at the width the label really has. The
        // zero height of the rectangle sets no limit: the result grows downwards as far as the
        // lines need.
        const QRect needed = reason.fontMetrics().boundingRect(QRect(0, 0, reason.contentsRect().width(), 0),
                                                               Qt::TextWordWrap, reason.text());
        // Guards the test itself: a reason that fitted on one line would pass the checks below
        // without the box having to grow.
        EXPECT_GT(needed.height(), reason.fontMetrics().height()) << "a reason of more than one line";
        EXPECT_GE(reason.contentsRect().height(), needed.height()) << "lines of the reason are cut";
        EXPECT_TRUE(box.rect().contains(shown)) << "the reason runs past the box";
        // A widget's geometry is given relative to its parent, so the accept button's own would
        // count from the row that holds it. The row is what can be compared with the reason.
        const QWidget& buttons = *box.AcceptButton()->parentWidget();
        EXPECT_LE(shown.bottom(), buttons.geometry().top()) << "the reason runs into the buttons";
        EXPECT_LE(box.Field()->geometry().bottom(), shown.top()) << "the reason runs over the field";
        // Closes the box, so that the next round opens it anew and types into an empty field.
        QTest::keyClick(box.Field(), Qt::Key_Escape);
    }
}

TEST_F(PlaceTest, TheBoxIsFilledWithTheClipboardOnlyWhenItReadsAsATime)
{
    struct Case {
        const char* clipboard;
        const char* field;
    };
    // Space around a time is trimmed, but its brackets are kept as copied. The third text has a
    // digit and a colon and still is not a time, so the box opens empty, as it does for an empty
    // clipboard.
    const Case cases[] = {
        {"[00:37:12]", "[00:37:12]"},
        {"  37:12\n", "37:12"},
        {"Speaker 1: so we began", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clipboard);
        QGuiApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
        form->GoTo->Action()->trigger();
        ui::TimeBox& box = *form->GoTo->Box();
        ASSERT_TRUE(box.isVisible());
        EXPECT_EQ(box.Field()->text(), QString::fromUtf8(c.field));
        // A filled-in time is selected whole, so typing replaces it. For the empty cases both
        // sides are empty.
        EXPECT_EQ(box.Field()->selectedText(), box.Field()->text());
        QTest::keyClick(box.Field(), Qt::Key_Escape);
        EXPECT_FALSE(box.isVisible());
    }
    EXPECT_EQ(form->ScrollBar2->Position(), 0) << "Escape goes nowhere";
}

TEST_F(PlaceTest, CtrlTCopiesThePlaySoundingOrElseTheSelectorInTheRecordingsTime)
{
    // Away from 100 percent, time heard and time in the recording drift apart. The same stamps are
    // expected at all three speeds because they count the recording's time.
    for (const int percent : {100, 50, 150}) {
        SCOPED_TRACE(percent);
        form->Speed->SetPercent(percent);
        audio->log.plays.clear();
        LoadRecording("/r/two hours.wav", 7200000);
        form->GoTo->GoTo(3600000);
        EXPECT_EQ(CopyByKeys(), QStringLiteral("[01:00:00]")) << "nothing sounds: the selector";
        // Moved before Play, the first segment has two counts: the seventh
        // play is the second segment's first, three seconds on.
        QString sounding;
        // The copy is made from inside the run, while Play() is still at work, and the result is
        // kept for the checks after it. With three plays to a count, the first segment takes six,
        // and the seventh starts at 3600 + 3 s.
        AtPlay(7, [&] {
            sounding = CopyByKeys();
            ClickCancel();
        });
        // Created after the first copy and checked before the later ones, so it counts only the
        // copy made during the run.
        const QSignalSpy copied(form->Timestamps, &ui::TimestampControls::Copied);
        Play();
        EXPECT_EQ(sounding, QStringLiteral("[01:00:03]"));
        ASSERT_EQ(copied.count(), 1);
        EXPECT_EQ(copied.front().front().toString(), QStringLiteral("[01:00:03]"));
        EXPECT_EQ(CopyByKeys(), QStringLiteral("[01:00:03]")) << "the run is over, its last segment still sounds";
        form->MediaPlayer1->Stop();
        // Cancelling leaves the selector at 1:00:00, where the run began, although the last
        // segment began three seconds later. So the two stamps differ, and show which of the two
        // sources was used.
        EXPECT_EQ(CopyByKeys(), QStringLiteral("[01:00:00]")) << "nothing sounds: the selector again";
    }
}

TEST_F(PlaceTest, FormatAndOffsetAreChosenInTheMenuAndRemembered)
{
    LoadRecording("/r/hour.wav", 3600000);
    form->GoTo->GoTo(2232000);
    ui::TimestampControls& stamps = *form->Timestamps;
    // In the order of the menu's actions, since the loop pairs the two by index. The selector
    // stands at 2232 s, which is 37:12; the format without hours is the last.
    const char* expected[] = {"[00:37:12]", "(00:37:12)", "00:37:12", "[00:37:12.0]", "[37:12]"};
    ASSERT_EQ(stamps.FormatActions().size(), 5);
    EXPECT_TRUE(stamps.FormatActions()[0]->isChecked()) << "[hh:mm:ss] unless chosen otherwise";
    for (qsizetype i = 0; i < stamps.FormatActions().size(); ++i) {
        SCOPED_TRACE(expected[i]);
        stamps.FormatActions()[i]->trigger();
        EXPECT_EQ(stamps.Stamp().toStdString(), expected[i]);
        // The formats exclude each other: choosing one has to uncheck the one before, so all five
        // are looked at after each choice.
        for (qsizetype j = 0; j < stamps.FormatActions().size(); ++j)
            EXPECT_EQ(stamps.FormatActions()[j]->isChecked(), i == j);
    }

    // Back to the first format, because the loop ended on the one without hours and the stamps
    // below are expected with them.
    stamps.FormatActions()[0]->trigger();
    stamps.OffsetAction()->trigger();
    ui::TimeBox& box = *stamps.OffsetBox();
    ASSERT_TRUE(box.isVisible());
    EXPECT_EQ(box.Field()->text(), QStringLiteral("0"));
    box.Field()->selectAll();
    QTest::keyClicks(box.Field(), QStringLiteral("14:30:00"));
    QTest::keyClick(box.Field(), Qt::Key_Return);
    // 0:37:12 + 14:30:00 = 15:07:12. The offset changes only the stamp; the selector stays where
    // it was.
    EXPECT_EQ(stamps.Stamp(), QStringLiteral("[15:07:12]")) << "the time of day the recording began, added";
    EXPECT_EQ(stamps.OffsetAction()->text(), QStringLiteral("Timestamp Offset (+14:30:00)…"));
    // The recording is one hour long, so a jump to ten hours is held to its end. With the offset
    // of 20 hours set next, the stamp is 1 + 20 = 21 hours.
    form->GoTo->GoTo(36000000); // ten hours in: past a day, the hours go on
    stamps.SetOffsetMs(20 * 3600000);
    EXPECT_EQ(stamps.Stamp(), QStringLiteral("[21:00:00]")) << "the end of this recording, an hour in";
    stamps.FormatActions()[4]->trigger();

    Restart();
    EXPECT_EQ(form->Timestamps->Format(), ui::TimestampFormat::BracketedMinutes);
    EXPECT_TRUE(form->Timestamps->FormatActions()[4]->isChecked());
    EXPECT_EQ(form->Timestamps->OffsetMs(), 20 * 3600000);
    // No recording is loaded in the new window, so its selector is at 0 and the stamp is the
    // offset alone: 20 * 60 = 1200 minutes, which are not carried over into hours.
    EXPECT_EQ(form->Timestamps->Stamp(), QStringLiteral("[1200:00]"));
}

TEST_F(PlaceTest, TheMenuShowsEachItemWithItsKey)
{
    QMenu& menu = *form->SpeedMenu->Menu();
    struct Item {
        QAction* action;
        const char* text;
        const char* key;
    };
    // The texts are those of a first start. The offset's item shows its value once one is set, so
    // it reads plainly here only because the offset is zero. An empty key stands for an action
    // without a shortcut.
    const Item items[] = {
        {form->GoTo->Action(), "Go To Time…", "Ctrl+G"},
        {form->Timestamps->CopyAction(), "Copy Timestamp", "Ctrl+T"},
        {form->Timestamps->OffsetAction(), "Timestamp Offset…", ""},
        {form->Memory->Action(), "Remember Where I Stopped", ""},
    };
    for (const Item& item : items) {
        SCOPED_TRACE(item.text);
        EXPECT_TRUE(menu.actions().contains(item.action));
        EXPECT_EQ(item.action->text(), QString::fromUtf8(item.text));
        EXPECT_EQ(item.action->shortcut().toString(), QString::fromUtf8(item.key));
        // Qt can leave shortcuts out of context menus, so having the key is not enough for the
        // user to see it.
        EXPECT_TRUE(item.action->isShortcutVisibleInContextMenu());
    }
    EXPECT_TRUE(form->Memory->Action()->isCheckable());
    EXPECT_FALSE(form->Memory->Action()->isChecked()) << "off unless the user turns it on";
}

// With the memory off, as it starts, nothing of a start or a Load changes,
// and nothing is written.
TEST_F(PlaceTest, WithTheMemoryOffAStartAndALoadAreTheUsualOnesAndNothingIsWritten)
{
    const std::string talk = RealRecording("talk.wav", 60000);
    // Loop length, speed and place are all moved off their starting values, so that each would
    // show after the restart if it had been kept.
    TypeInto(form->SpinEdit1, QStringLiteral("4"));
    form->Speed->SetPercent(75);
    Load(talk);
    form->GoTo->GoTo(20000);
    AtPlay(2, [this] { form->Pause(); });
    Play();
    // Makes sure there was a place to remember: the pause left the selector at 20, so the 0 found
    // after the restart is not simply where it already stood.
    ASSERT_EQ(form->ScrollBar2->Position(), 20);

    Restart();
    audio->AddRecording(talk, 60000);
    EXPECT_EQ(form->SpinEdit1->text(), QStringLiteral("6"));
    EXPECT_EQ(form->SpinEdit2->text(), QStringLiteral("3"));
    EXPECT_EQ(form->SpinEdit3->text(), QStringLiteral("3"));
    EXPECT_EQ(form->Speed->Percent(), 100);
    Load(talk);
    EXPECT_EQ(form->ScrollBar2->Position(), 0);
    EXPECT_EQ(form->Label5->Caption(), QStringLiteral("00.00"));
    // The window is closed before the file is looked for, so that anything written on closing
    // would be caught too.
    delete ui::Form1;
    ui::Form1 = nullptr;
    form = nullptr;
    EXPECT_FALSE(QFile::exists(ui::SettingsFile::DefaultPath()));
    ui::Form1 = new ui::TForm1; // for the fixture's TearDown
}

TEST_F(PlaceTest, WithTheMemoryOnTheNextStartAndLoadPickUpWhereTheUserStopped)
{
    const std::string talk = RealRecording("talk.wav", 60000);
    const std::string other = RealRecording("other.wav", 60000);
    // By the menu action, as the user turns it on, and before the run, since the place is recorded
    // when a run ends.
    form->Memory->Action()->trigger();
    ASSERT_TRUE(form->Memory->Enabled());
    Load(talk);
    TypeInto(form->SpinEdit1, QStringLiteral("10")); // above the limit a window starts with
    TypeInto(form->SpinEdit2, QStringLiteral("2"));
    TypeInto(form->SpinEdit3, QStringLiteral("5"));
    form->Speed->SetPercent(75);
    form->GoTo->GoTo(20000);
    // Moved before Play, the first segment has two counts; cancelled in the
    // second segment, the run ends where that one started.
    AtPlay(5, [this] { ClickCancel(); });
    Play();
    // 20 s plus the increment of 5 s gives the second segment's start, and the length of 10 s its
    // end. The start, 25, is the place expected after the restart.
    ASSERT_EQ(PlayedRanges().back(), (std::pair<std::int64_t, std::int64_t>{25000, 35000}));
    // Written at the run's end, before the window goes: a crash now loses nothing.
    EXPECT_TRUE(PumpUntil([] { return SettingsOnDisk().ChildGroups(QStringLiteral("Resume/Places")).size() == 1; }));

    Restart();
    audio->AddRecording(talk, 60000);
    audio->AddRecording(other, 60000);
    EXPECT_TRUE(form->Memory->Action()->isChecked());
    // The remembered length of 10 is not lost here, only held back: with no recording open the
    // field allows no more than 6. It appears at the first Load that makes room for it.
    EXPECT_EQ(form->SpinEdit1->text(), QStringLiteral("6")) << "the limit before any recording";
    EXPECT_EQ(form->SpinEdit2->text(), QStringLiteral("2"));
    EXPECT_EQ(form->SpinEdit3->text(), QStringLiteral("5"));
    EXPECT_EQ(form->Speed->Percent(), 75);
    // Made after Restart(), on the new window's memory, and before either Load, so it shows that
    // only the recording stopped in is announced.
    const QSignalSpy restored(form->Memory, &ui::PlaceMemory::Restored);
    Load(other);
    EXPECT_EQ(form->ScrollBar2->Position(), 0) << "never stopped in";
    EXPECT_EQ(form->Label5->Caption(), QStringLiteral("00.00"));
    EXPECT_EQ(restored.count(), 0);
    // Settings are remembered for the program and places for each recording: this one gets the
    // length of 10 though it was never played.
    EXPECT_EQ(form->SpinEdit1->text(), QStringLiteral("10")) << "the first recording long enough";
    Load(talk);
    EXPECT_EQ(form->ScrollBar2->Position(), 25);
    EXPECT_EQ(form->Label5->Caption(), QStringLiteral("25.00"));
    ASSERT_EQ(restored.count(), 1);
    EXPECT_EQ(restored.front().front().toInt(), 25);
    // The log still holds the first window's plays, whose first began at 20 s; front() would
    // return that one.
    audio->log.plays.clear();
    Play();
    ASSERT_FALSE(audio->log.plays.empty());
    EXPECT_EQ(PlayedRanges().front(), (std::pair<std::int64_t, std::int64_t>{25000, 35000}))
        << "Play starts where the selector shows, with the settings restored";
}

TEST_F(PlaceTest, APauseIsRememberedWhereItLeftTheSelectorAndAFileWrittenAgainIsAnother)
{
    const std::string talk = RealRecording("talk.wav", 60000);
    form->Memory->SetEnabled(true);
    Load(talk);
    AtPlay(5, [this] { form->Pause(); }); // the second segment's second play, from 3 s
    Play();
    // A pause, unlike a cancel, moves the selector to the start of the segment it stopped in: 3 s,
    // one default increment from 0.
    ASSERT_EQ(form->ScrollBar2->Position(), 3);
    Restart();
    audio->AddRecording(talk, 60000);
    Load(talk);
    EXPECT_EQ(form->ScrollBar2->Position(), 3);

    // The same name, written again: not the recording stopped in.
    QFile file(QString::fromStdString(talk));
    // Opened because setFileTime() needs an open file, and in a mode that does not truncate.
    // Contents and size stay as they were, so the time alone makes it another recording.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // A minute ahead, so that the new time differs from the old one even where the file system
    // keeps times coarsely; the file was made only moments ago.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    Load(talk);
    EXPECT_EQ(form->ScrollBar2->Position(), 0);
}

TEST_F(PlaceTest, TurningTheMemoryOffForgetsEveryPlaceAndSetting)
{
    const std::string talk = RealRecording("talk.wav", 60000);
    form->Memory->SetEnabled(true);
    Load(talk);
    form->GoTo->GoTo(30000);
    // Cancelled at once, but still a run that ended, so there is a place and a set of settings for
    // the next step to erase.
    AtPlay(1, [this] { ClickCancel(); });
    Play();
    form->Memory->Action()->trigger();
    EXPECT_FALSE(form->Memory->Enabled());
    Restart();
    // Read after the restart, so that the old window has closed and cannot write back what was
    // erased.
    const ui::SettingsFile onDisk = SettingsOnDisk();
    EXPECT_TRUE(onDisk.ChildGroups(QStringLiteral("Resume/Places")).isEmpty());
    EXPECT_FALSE(onDisk.Value(QStringLiteral("Resume/LoopLength")).isValid());
    EXPECT_FALSE(form->Memory->Action()->isChecked());
    audio->AddRecording(talk, 60000);
    Load(talk);
    EXPECT_EQ(form->ScrollBar2->Position(), 0);
}

// A file that reads as settings but whose values this program never wrote
// (edited by hand, or by another program): each such value is left aside.
TEST_F(PlaceTest, ValuesThisProgramDidNotWriteAreIgnored)
{
    const std::string talk = RealRecording("talk.wav", 60000);
    // The canonical path, because that is what an identity holds; a temporary folder may itself be
    // reached through a link.
    const QString canonical = QFileInfo(QString::fromStdString(talk)).canonicalFilePath();
    const auto identity = ui::IdentifyRecording(forms::SystemFileName::FromText(canonical));
    ASSERT_TRUE(identity);
    {
        // In a block of its own: QSettings writes its changes out when destroyed, so the file is
        // complete before Restart() makes the window that reads it.
        QSettings file(ui::SettingsFile::DefaultPath(), QSettings::IniFormat);
        file.setValue(QStringLiteral("Timestamps/Format"), QStringLiteral("[HH-MM]"));
        file.setValue(QStringLiteral("Timestamps/OffsetMs"), QStringLiteral("-3600000"));
        file.setValue(QStringLiteral("Resume/Enabled"), true);
        file.setValue(QStringLiteral("Resume/LoopIterations"), QStringLiteral("many"));
        // A number out of range is treated unlike a text that is no number: 400 becomes the
        // highest speed, 150, while "many" leaves the default of 3.
        file.setValue(QStringLiteral("Resume/SpeedPercent"), 400); // kept within the range
        const QString place = QStringLiteral("Resume/Places/") + identity->Key();
        // Path, size and time are the recording's real ones, so the entry does belong to the file
        // loaded below and is not passed over as another's.
        file.setValue(place + QStringLiteral("/Path"), canonical);
        file.setValue(place + QStringLiteral("/Size"), QVariant::fromValue<qlonglong>(identity->size));
        file.setValue(place + QStringLiteral("/Modified"), QVariant::fromValue<qlonglong>(identity->modifiedMs));
        file.setValue(place + QStringLiteral("/Second"), -4);
    }
    Restart();
    audio->AddRecording(talk, 60000);
    EXPECT_EQ(form->Timestamps->Format(), ui::TimestampFormat::Bracketed);
    EXPECT_EQ(form->Timestamps->OffsetMs(), 0);
    // A valid value among bad ones still counts: each is judged by itself.
    EXPECT_TRUE(form->Memory->Enabled());
    EXPECT_EQ(form->SpinEdit2->text(), QStringLiteral("3"));
    EXPECT_EQ(form->Speed->Percent(), 150);
    Load(talk);
    EXPECT_EQ(form->ScrollBar2->Position(), 0);
    EXPECT_EQ(form->Label5->Caption(), QStringLiteral("00.00"));
}

TEST(PlaceStore, KeepsTheLastFiveHundredRecordingsStoppedIn)
{
    const QTemporaryDir folder;
    ui::SettingsFile settings(folder.filePath(QStringLiteral("hollisk.conf")));
    ui::PlaceStore store(settings);
    // Each n gives its own path and size. None of these files exists, and none needs to: the store
    // works on the identity it is handed.
    const auto recording = [](int n) {
        return ui::RecordingIdentity{QStringLiteral("/r/%1.wav").arg(n), 1000 + n, 1700000000000};
    };
    // The last argument is when the user stopped. It rises with n, so recording 0 is the oldest
    // until it is remembered again with 5000, which leaves recording 1 the oldest.
    for (int n = 0; n < ui::PlaceStore::Capacity; ++n)
        store.Remember(recording(n), n, 1000 + n);
    // Stopped in again, the first is the newest; the second is now the oldest.
    store.Remember(recording(0), 7, 5000);
    // One more than fits. Recording 0 took no new room when it was remembered again, so just one
    // place has to go: that of recording 1.
    store.Remember(recording(ui::PlaceStore::Capacity), 99, 6000);
    EXPECT_EQ(store.Count(), ui::PlaceStore::Capacity);
    EXPECT_EQ(store.PlaceOf(recording(0)), std::optional<int>(7));
    EXPECT_EQ(store.PlaceOf(recording(1)), std::nullopt);
    EXPECT_EQ(store.PlaceOf(recording(2)), std::optional<int>(2));
    EXPECT_EQ(store.PlaceOf(recording(ui::PlaceStore::Capacity)), std::optional<int>(99));
    // Another size or time is another recording.
    ui::RecordingIdentity changed = recording(2);
    changed.size += 1;
    EXPECT_EQ(store.PlaceOf(changed), std::nullopt);
    // Starts again from the unchanged identity, so that this time the modification time alone
    // differs.
    changed = recording(2);
    changed.modifiedMs += 1;
    EXPECT_EQ(store.PlaceOf(changed), std::nullopt);
}

// A file with more places than the store keeps (by hand, or another
// program) is cut down once, when it is read; a run's end then lets one go.
TEST(PlaceStore, MorePlacesThanItKeepsAreCutDownToTheLatestWhenTheFileIsRead)
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("hollisk.conf"));
    const auto recording = [](int n) {
        return ui::RecordingIdentity{QStringLiteral("/r/%1.wav").arg(n), 1000 + n, 1700000000000};
    };
    const int written = ui::PlaceStore::Capacity + 300;
    {
        // Written with QSettings directly, since a store would not let the number grow past its
        // capacity.
        QSettings file(path, QSettings::IniFormat);
        for (int n = 0; n < written; ++n) {
            // Stopped in from the last to the first: the first is the newest.
            const QString group = QStringLiteral("Resume/Places/") + recording(n).Key() + QLatin1Char('/');
            file.setValue(group + QStringLiteral("Path"), recording(n).canonicalPath);
            file.setValue(group + QStringLiteral("Size"), QVariant::fromValue<qlonglong>(recording(n).size));
            file.setValue(group + QStringLiteral("Modified"), QVariant::fromValue<qlonglong>(recording(n).modifiedMs));
            file.setValue(group + QStringLiteral("Second"), n);
            // Runs against the order of writing: n = 0 has the latest time, 100000. Those kept
            // must therefore be 0 to Capacity - 1, which a store going by position or by the
            // highest second would get wrong.
            file.setValue(group + QStringLiteral("Stopped"), 100000 - n);
        }
    }
    {
        ui::SettingsFile settings(path);
        // Counted before the store is made, because making it is what cuts the places down.
        ASSERT_EQ(settings.ChildGroups(QStringLiteral("Resume/Places")).size(), written);
        const ui::PlaceStore store(settings);
        EXPECT_EQ(store.Count(), ui::PlaceStore::Capacity);
        EXPECT_EQ(store.PlaceOf(recording(0)), std::optional<int>(0));
        EXPECT_EQ(store.PlaceOf(recording(ui::PlaceStore::Capacity - 1)),
                  std::optional<int>(ui::PlaceStore::Capacity - 1));
        EXPECT_EQ(store.PlaceOf(recording(ui::PlaceStore::Capacity)), std::nullopt);
        EXPECT_EQ(store.PlaceOf(recording(written - 1)), std::nullopt);
        // The store works on this settings object, so saving it puts the shortened list on disk
        // for the second reading.
        settings.Save();
    }
    ui::SettingsFile settings(path);
    ui::PlaceStore store(settings);
    EXPECT_EQ(store.Count(), ui::PlaceStore::Capacity) << "the cut was saved";
    // A recording not in the list, with a time later than all the others. One comes in, so one
    // goes: Capacity - 1, which has the earliest time of those kept.
    store.Remember(recording(written), 7, 200000);
    EXPECT_EQ(store.Count(), ui::PlaceStore::Capacity);
    EXPECT_EQ(store.PlaceOf(recording(ui::PlaceStore::Capacity - 1)), std::nullopt) << "the oldest goes";
    EXPECT_EQ(store.PlaceOf(recording(ui::PlaceStore::Capacity - 2)), std::optional<int>(ui::PlaceStore::Capacity - 2));
    EXPECT_EQ(store.PlaceOf(recording(written)), std::optional<int>(7));
}

TEST(PlaceStore, ARecordingIsKnownByItsCanonicalPathSizeAndTime)
{
    WavFixture files;
    const QString path = QString::fromStdString(files.MakeFile("talk.wav", "twelve bytes"));
    const QString link = QString::fromStdString(files.Path("link.wav"));
    ASSERT_TRUE(QFile::link(path, link));
    const auto identity = ui::IdentifyRecording(forms::SystemFileName::FromText(path));
    ASSERT_TRUE(identity);
    // The length of the text written above, "twelve bytes".
    EXPECT_EQ(identity->size, 12);
    EXPECT_EQ(ui::IdentifyRecording(forms::SystemFileName::FromText(link)), identity)
        << "a link names the same recording";
    // The same file by a longer way, through "/./". Making the path canonical removes the detour,
    // so the identities are equal.
    EXPECT_EQ(
        ui::IdentifyRecording(forms::SystemFileName::FromText(QFileInfo(path).path() + QStringLiteral("/./talk.wav"))),
        identity);
    EXPECT_EQ(ui::IdentifyRecording(forms::SystemFileName(QByteArray::fromStdString(files.Path("gone.wav")))),
              std::nullopt);
    EXPECT_EQ(ui::IdentifyRecording(forms::SystemFileName::FromText(QFileInfo(path).path())), std::nullopt)
        << "a folder is no recording";

    // Names that are not text are known by their bytes, and kept apart.
    const auto notText = [&](const char* name) {
        // The fixture's names go through text: the folder alone is taken from it.
        QByteArray bytes = QByteArray::fromStdString(files.Path("-"));
        // Takes off the "-" that was only there to get a path, leaving the folder with its closing
        // slash. The raw bytes are then added without passing through text.
        bytes.chop(1);
        bytes += name;
        // The file has to exist, or there would be no identity to compare. It is created with the
        // system's open(), which takes the name's bytes as they are.
        const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT, 0600);
        EXPECT_GE(fd, 0) << name;
        ::close(fd);
        return ui::IdentifyRecording(forms::SystemFileName(bytes));
    };
    // Neither name is valid UTF-8. Turned into text, the bad bytes of both would become the same
    // replacement characters, and the two files would share one key.
    const auto first = notText("\xff\xfe.wav");
    const auto second = notText("\xfe\xff.wav");
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first->Key(), second->Key());
}

namespace {
// Opens on a worker, as the system's service does, each open held until
// the test lets it through, so that the window handles messages meanwhile.
class HeldOpens : public hollisk::testing::ScriptedAudioService {
public:
    // With an open on the window's own thread, the wait below would block the very thread that has
    // to call LetOneThrough().
    bool OpensOnAnyThread() const override { return true; }

    std::unique_ptr<audio::WaveAudioDevice> open(const std::string& path) override
    {
        std::unique_lock lock(mutex_);
        // Waits for a count rather than a bare signal, so a release that comes before the open has
        // begun to wait is not lost, and a spurious wake-up lets nothing through.
        let_.wait(lock, [this] { return released_ > 0; });
        // Uses the pass up, so the next open waits for one of its own. The lock is held through
        // the scripted open as well, so opens go one at a time.
        --released_;
        return ScriptedAudioService::open(path);
    }

    void LetOneThrough()
    {
        const std::lock_guard lock(mutex_);
        ++released_;
        // Wakes every waiting open, but the count lets only one go on; the others find it at zero
        // and wait again.
        let_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable let_;
    // Passes given and not yet used; read and changed only with mutex_ held.
    int released_ = 0;
};
} // namespace

TEST_F(PlaceTest, AGoToWhileARecordingOpensGoesThereOnceItIsOpen)
{
    const auto held = std::make_shared<HeldOpens>();
    // Takes the place of the fixture's player for this test, so the recordings have to be added to
    // this one.
    forms::TMediaPlayer::SetAudioService(held);
    held->AddRecording("/r/two minutes.wav", 120000);
    held->AddRecording("/r/five minutes.wav", 300000);
    struct Case {
        const char* what;
        std::string file;
        // Asked for in this order while the open is held. The last one counts: of 90000 and 75500
        // the second is taken, and its whole second is 75.
        std::vector<std::int64_t> goTos;
        int second; // where the selector is once the open ended
    };
    // In turn on the same window: the empty one's range is 0 to 0, then the
    // two minutes'.
    const Case cases[] = {
        {"into the empty window, the last of two", "/r/two minutes.wav", {90000, 75500}, 75},
        {"past the range of the recording open before", "/r/five minutes.wav", {200000}, 200},
        {"none: the recording's own start", "/r/two minutes.wav", {}, 0},
        {"an open that fails goes nowhere", "/r/gone.wav", {30000}, 0},
        {"nor does the next open take it", "/r/five minutes.wav", {}, 0},
    };
    // The order of the cases matters. Applied at once, 200 s would be cut to the 120 s of the
    // recording open before, and the last case shows that the failed open left no jump behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form->ScrollBar2->ScrollTo(0);
        // Runs while Load() is waiting for the open. The jumps come before the release, so they
        // are sure to be made with the open still under way.
        Later([&] {
            for (const std::int64_t ms : c.goTos)
                form->GoTo->GoTo(ms);
            held->LetOneThrough();
        });
        Load(c.file);
        EXPECT_EQ(form->ScrollBar2->Position(), c.second);
        EXPECT_EQ(form->segmentStartMs(), c.second * 1000) << "as a drag there";
        // Only the file the player does not know brings up a message box. The list is then emptied
        // so that the next case counts its own.
        EXPECT_EQ(boxes.size(), c.file == "/r/gone.wav" ? 1u : 0u);
        boxes.clear();
    }
}

TEST_F(PlaceTest, AStepWhileARecordingOpensGoesFromItsStartOnceItIsOpen)
{
    const auto held = std::make_shared<HeldOpens>();
    forms::TMediaPlayer::SetAudioService(held);
    held->AddRecording("/r/two minutes.wav", 120000);
    struct Case {
        const char* what;
        std::string file;
        // 1 is a segment forward and -1 one back, added up from the new recording's start: 3 + 3 -
        // 3 = 3.
        std::vector<int> steps;
        int second; // where the selector is once the open ended
    };
    // The settings as they start: a step is the Increment, 3 s.
    const Case cases[] = {
        {"two forward, one back", "/r/two minutes.wav", {1, 1, -1}, 3},
        {"back from the start stays there", "/r/two minutes.wav", {-1}, 0},
        {"an open that fails steps nowhere", "/r/gone.wav", {1, 1}, 0},
        {"nor does the next open take them", "/r/two minutes.wav", {}, 0},
    };
    // The first case starts with no recording open, where there is no room to step. In the last
    // one, steps kept from the failed open would show as second 6.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form->ScrollBar2->ScrollTo(0);
        // As with the jumps, all steps are made before the open is let through, so none can act on
        // a recording already open.
        Later([&] {
            for (const int direction : c.steps)
                form->StepSegment(direction);
            held->LetOneThrough();
        });
        Load(c.file);
        EXPECT_EQ(form->ScrollBar2->Position(), c.second);
        EXPECT_EQ(boxes.size(), c.file == "/r/gone.wav" ? 1u : 0u);
        boxes.clear();
    }
}
