#include "tests/ui/window_fixture.h"

#include <QSignalSpy>

#include <map>

using namespace hollisk;
using hollisk::testing::Later;
using hollisk::testing::RunTest;

namespace {
using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

Ranges repeated(std::initializer_list<std::pair<std::int64_t, std::int64_t>> segments, int times)
{
    Ranges ranges;
    for (const auto& segment : segments)
        for (int i = 0; i < times; ++i)
            ranges.push_back(segment);
    return ranges;
}
} // namespace

// The loop against a scripted player: each play sounds for a few mode
// queries, and the test acts at chosen plays through real input events.
class SegmentLoop : public RunTest { };

TEST_F(SegmentLoop, DefaultsPlayEachOverlappingSegmentThreeTimesToTheEnd)
{
    LoadRecording("/r/ten.wav", 10000);
    Play();
    EXPECT_EQ(PlayedRanges(), repeated({{0, 6000}, {3000, 9000}, {6000, 10000}, {9000, 10000}}, 3));
    EXPECT_EQ(form->segmentStartMs(), 10000);
    EXPECT_EQ(form->Label5->Caption(), QStringLiteral("10.00"));
    EXPECT_EQ(form->ScrollBar1->Position(), 10);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SegmentLoop, PlayWithoutARecordingReportsAndStillUnticksCancel)
{
    form->CheckBox1->setChecked(true);
    // Set from code, so only Play itself can hand it to the loop.
    form->ScrollBar2->SetPosition(7);
    Play();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Box("No MCI device open."));
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_EQ(form->segmentStartMs(), 7000);
    EXPECT_TRUE(audio->log.plays.empty());
}

TEST_F(SegmentLoop, AFailureEndsTheHandlerAtItsOwnBoundary)
{
    // Had the failure unwound through the click's emission, the receivers
    // of the click after the window's own would miss it. A failing Load,
    // then Play with no recording, each pressed twice.
    const QSignalSpy loads(form->Button1, &QPushButton::clicked);
    const QSignalSpy plays(form->Button2, &QPushButton::clicked);
    for (int press = 0; press < 2; ++press) {
        Load("/r/gone.wav");
        Play();
    }
    EXPECT_EQ(boxes.size(), 4u);
    EXPECT_EQ(loads.count(), 2);
    EXPECT_EQ(plays.count(), 2);
}

TEST_F(SegmentLoop, StartAtTheEndEndsWithoutPlaying)
{
    LoadRecording("/r/ten.wav", 10000);
    form->ScrollBar2->SetPosition(10);
    Play();
    EXPECT_TRUE(audio->log.plays.empty());
    LoadRecording("/r/empty.wav", 0);
    Play();
    EXPECT_TRUE(audio->log.plays.empty());
}

TEST_F(SegmentLoop, ZeroIncrementRepeatsTheSegmentUntilCancel)
{
    LoadRecording("/r/ten.wav", 10000);
    TypeInto(form->SpinEdit3, QStringLiteral("0"));
    AtPlay(7, [this] { ClickCancel(); });
    Play();
    EXPECT_EQ(PlayedRanges(), repeated({{0, 6000}}, 7));
    EXPECT_TRUE(form->CheckBox1->isChecked());
}

TEST_F(SegmentLoop, NegativeIncrementMovesBackWithoutBoundUntilCancel)
{
    LoadRecording("/r/ten.wav", 10000);
    TypeInto(form->SpinEdit2, QStringLiteral("1"));
    TypeInto(form->SpinEdit3, QStringLiteral("-2"));
    form->ScrollBar2->SetPosition(4);
    audio->OnModeQuery = [this](int query) {
        if (query == 60)
            Later([this] { ClickCancel(); });
    };
    Play();
    // Below 0 the plays are refused by the player, counted, and the start
    // goes on moving back.
    EXPECT_EQ(PlayedRanges(), (Ranges{{4000, 10000}, {2000, 8000}, {0, 6000}}));
    EXPECT_LT(form->segmentStartMs(), -2000);
}

namespace {
// Counts the timer events the application object gets: the wake-ups that
// end its waits for messages.
class WakeUpCounter : public QObject {
public:
    explicit WakeUpCounter(std::function<void()> onWakeUp) : onWakeUp_(std::move(onWakeUp))
    {
        forms::Application->installEventFilter(this);
    }

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (receiver == forms::Application && event->type() == QEvent::Timer)
            onWakeUp_();
        return false;
    }

private:
    std::function<void()> onWakeUp_;
};
} // namespace

TEST_F(SegmentLoop, ARunThatCannotSoundWaitsForWakeUpsInsteadOfSpinning)
{
    // Increment 0, then a Loop Length typed during the run that leaves
    // nothing to sound: every play is refused (an end before the start) or
    // of an empty range, and the start never moves. Each such pass waits
    // like an idle one, so passes can only follow wake-ups; only an advance
    // step, which hands on to a play at once, goes between them.
    constexpr int WakeUpsWatched = 20;
    for (const char* loopLength : {"-3", "0"}) {
        SCOPED_TRACE(loopLength);
        LoadRecording("/r/ten.wav", 10000);
        TypeInto(form->SpinEdit3, QStringLiteral("0"));
        int queriesBefore = -1;
        int wakeUps = 0;
        AtPlay(static_cast<int>(audio->log.plays.size()) + 1, [&, loopLength] {
            TypeInto(form->SpinEdit1, QString::fromLatin1(loopLength));
            queriesBefore = audio->log.modeQueries;
        });
        const WakeUpCounter counter([&] {
            if (queriesBefore >= 0 && ++wakeUps == WakeUpsWatched)
                Later([this] { ClickCancel(); });
        });
        Play();
        ASSERT_GE(queriesBefore, 0) << "the run ended before the length was typed";
        // One mode query per pass.
        const int passes = audio->log.modeQueries - queriesBefore;
        EXPECT_GE(wakeUps, WakeUpsWatched);
        EXPECT_LE(passes, 2 * wakeUps + 10) << "the run made passes without waiting";
        EXPECT_TRUE(form->CheckBox1->isChecked());
    }
}

TEST_F(SegmentLoop, StartMovedBeforePlayKeepsTheFirstSegmentForTwoCounts)
{
    LoadRecording("/r/ten.wav", 10000);
    form->ScrollBar2->setFocus();
    QTest::keyClick(form->ScrollBar2, Qt::Key_Right);
    ASSERT_TRUE(form->startMoved());
    Play();
    Ranges expected = repeated({{1000, 7000}}, 6);
    const Ranges rest = repeated({{4000, 10000}, {7000, 10000}}, 3);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(PlayedRanges(), expected);
    EXPECT_FALSE(form->startMoved());
}

TEST_F(SegmentLoop, SelectorMovedDuringARunPlaysTheRestOfTheCountThere)
{
    LoadRecording("/r/twenty.wav", 20000);
    // After the second play of 0-6000, the user picks second 10.
    AtPlay(2, [this] {
        form->ScrollBar2->setFocus();
        for (int i = 0; i < 10; ++i)
            QTest::keyClick(form->ScrollBar2, Qt::Key_Right);
    });
    AtPlay(9, [this] { ClickCancel(); });
    Play();
    // The third play of the old count, then a full count at the new start
    // before the loop advances from it.
    EXPECT_EQ(PlayedRanges(),
              (Ranges{{0, 6000},
                      {0, 6000},
                      {10000, 16000},
                      {10000, 16000},
                      {10000, 16000},
                      {10000, 16000},
                      {13000, 19000},
                      {13000, 19000},
                      {13000, 19000}}));
}

TEST_F(SegmentLoop, SelectorMovedToTheEndFinishesTheSoundingSegmentThenEnds)
{
    LoadRecording("/r/ten.wav", 10000);
    AtPlay(1, [this] {
        form->ScrollBar2->setFocus();
        QTest::keyClick(form->ScrollBar2, Qt::Key_End);
    });
    Play();
    // The end test comes before the count: no further play of the count.
    EXPECT_EQ(PlayedRanges(), (Ranges{{0, 6000}}));
    EXPECT_EQ(form->segmentStartMs(), 10000);
}

TEST_F(SegmentLoop, SettingsChangedDuringARunApplyFromTheNextPass)
{
    LoadRecording("/r/ten.wav", 10000);
    AtPlay(1, [this] { TypeInto(form->SpinEdit2, QStringLiteral("1")); });
    AtPlay(2, [this] { TypeInto(form->SpinEdit1, QStringLiteral("2")); });
    Play();
    EXPECT_EQ(PlayedRanges(), (Ranges{{0, 6000}, {3000, 9000}, {6000, 8000}, {9000, 10000}}));
}

TEST_F(SegmentLoop, ZeroIterationsTypedDuringARunAdvancesWithoutPlaying)
{
    LoadRecording("/r/ten.wav", 10000);
    AtPlay(1, [this] { TypeInto(form->SpinEdit2, QStringLiteral("0")); });
    Play();
    EXPECT_EQ(PlayedRanges(), (Ranges{{0, 6000}}));
    EXPECT_EQ(form->segmentStartMs(), 10000);
}

TEST_F(SegmentLoop, CancelEndsTheRunAndLeavesTheLastDisplay)
{
    LoadRecording("/r/ten.wav", 10000);
    AtPlay(2, [this] { ClickCancel(); });
    Play();
    EXPECT_EQ(PlayedRanges(), repeated({{0, 6000}}, 2));
    EXPECT_TRUE(form->CheckBox1->isChecked());
    // The next Play unticks it and starts over from the selector.
    AtPlay(3, [this] { ClickCancel(); });
    Play();
    EXPECT_EQ(PlayedRanges().size(), 3u);
}

TEST_F(SegmentLoop, ThePlayersOwnStopButtonCancels)
{
    LoadRecording("/r/ten.wav", 10000);
    AtPlay(1, [this] { form->MediaPlayer1->Click(forms::btStop); });
    Play();
    EXPECT_EQ(PlayedRanges().size(), 1u);
    EXPECT_TRUE(form->CheckBox1->isChecked());
}

TEST_F(SegmentLoop, PlayDuringARunNestsASecondRunThatTheFirstOutlives)
{
    LoadRecording("/r/ten.wav", 10000);
    TypeInto(form->SpinEdit2, QStringLiteral("1"));
    AtPlay(1, [this] { Play(); });
    Play();
    // The nested run starts over from the selector and runs to the end; the
    // first then advances once and finds the start at the end.
    EXPECT_EQ(PlayedRanges(), (Ranges{{0, 6000}, {0, 6000}, {3000, 9000}, {6000, 10000}, {9000, 10000}}));
}

TEST_F(SegmentLoop, PressesBeyondTheNestingBoundOnlyBeep)
{
    LoadRecording("/r/ten.wav", 10000);
    int presses = 1;
    audio->OnPlay = [&](int) {
        if (presses <= ui::TForm1::MaxNestedRuns) {
            ++presses;
            Later([this] { Play(); });
        }
    };
    Play();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(form->segmentStartMs(), 10000);
}

TEST_F(SegmentLoop, ClosingDuringARunEndsTheProgramOnlyAfterTheRun)
{
    LoadRecording("/r/ten.wav", 10000);
    AtPlay(1, [this] { form->close(); });
    AtPlay(5, [this] {
        EXPECT_TRUE(forms::Application->Terminated());
        EXPECT_TRUE(form->isVisible());
        form->close();
    });
    Play();
    EXPECT_EQ(PlayedRanges().size(), 12u);
    EXPECT_TRUE(forms::Application->Terminated());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(SegmentLoop, LoadDuringARunSwitchesRecordingButKeepsTheRunsLength)
{
    LoadRecording("/r/ten.wav", 10000);
    audio->AddRecording("/r/twenty.wav", 20000);
    AtPlay(2, [this] { Load("/r/twenty.wav"); });
    Play();
    ASSERT_EQ(audio->log.plays.size(), 12u);
    EXPECT_EQ(audio->log.plays[1].file, "/r/ten.wav");
    EXPECT_EQ(audio->log.plays[2].file, "/r/twenty.wav");
    // The run still ends at the old recording's length.
    EXPECT_EQ(PlayedRanges(), repeated({{0, 6000}, {3000, 9000}, {6000, 10000}, {9000, 10000}}, 3));
    EXPECT_EQ(form->ScrollBar2->Max(), 20);
    EXPECT_EQ(audio->log.closed.front(), "/r/ten.wav");
}

TEST_F(SegmentLoop, AFailedLoadDuringARunEndsItAtTheNextPlay)
{
    LoadRecording("/r/ten.wav", 10000);
    AtPlay(1, [this] { Load("/r/gone.wav"); });
    Play();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], Box("The file \"/r/gone.wav\" does not exist."));
    EXPECT_EQ(boxes[1], Box("No MCI device open."));
    EXPECT_EQ(PlayedRanges().size(), 1u);
    EXPECT_EQ(form->Label4->Caption(), QStringLiteral("ten.wav"));
}

TEST_F(SegmentLoop, NoSoundOutputIsReportedAndEndsTheRun)
{
    LoadRecording("/r/ten.wav", 10000);
    audio->RefuseOutput(true);
    Play();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Box("No sound output is available: scripted refusal."));
}

TEST_F(SegmentLoop, AboutDuringARunLeavesItAlone)
{
    LoadRecording("/r/ten.wav", 10000);
    AtPlay(1, [this] { QTest::mouseClick(form->Button4, Qt::LeftButton); });
    AtPlay(2, [] { QTest::mouseClick(ui::AboutBox->OKButton, Qt::LeftButton); });
    Play();
    EXPECT_EQ(PlayedRanges().size(), 12u);
    EXPECT_FALSE(ui::AboutBox->isVisible());
}

namespace {
struct StepCase {
    const char* what;
    std::int64_t lengthMs;
    int selector;
    const char* iterations;
    const char* increment;
    int direction;
    int atPlay;
    // 0: the run ends by itself.
    int cancelAtPlay;
    Ranges played;
};

// Defaults otherwise: segments of 6 s.
const StepCase StepCases[] = {
    {"BackGoesOnOneIncrementBeforeTheSegmentSoundingCountAfresh",
     20000,
     9,
     "3",
     "3",
     -1,
     2,
     5,
     {{9000, 15000}, {9000, 15000}, {6000, 12000}, {6000, 12000}, {6000, 12000}}},
    {"ForwardGoesOnOneIncrementAfter",
     20000,
     9,
     "3",
     "3",
     1,
     1,
     4,
     {{9000, 15000}, {12000, 18000}, {12000, 18000}, {12000, 18000}}},
    {"BackAtTheStartRepeatsTheFirstSegmentCountAfresh",
     20000,
     0,
     "3",
     "3",
     -1,
     2,
     5,
     {{0, 6000}, {0, 6000}, {0, 6000}, {0, 6000}, {0, 6000}}},
    {"BackStopsAt0", 20000, 2, "3", "3", -1, 1, 4, {{2000, 8000}, {0, 6000}, {0, 6000}, {0, 6000}}},
    {"ForwardPastTheEndEndsTheRun", 10000, 9, "3", "3", 1, 1, 0, {{9000, 10000}}},
    {"ForwardFromTheLastFullSegmentPlaysTheRest", 10000, 4, "1", "3", 1, 1, 0, {{4000, 10000}, {7000, 10000}}},
    {"IncrementZeroStepsByTheLoopLength",
     20000,
     0,
     "3",
     "0",
     1,
     1,
     4,
     {{0, 6000}, {6000, 12000}, {6000, 12000}, {6000, 12000}}},
    {"NegativeIncrementStepsByTheLoopLength",
     20000,
     12,
     "1",
     "-2",
     -1,
     1,
     3,
     {{12000, 18000}, {6000, 12000}, {4000, 10000}}},
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.what; }
} // namespace

class SegmentStep : public SegmentLoop, public ::testing::WithParamInterface<StepCase> { };

TEST_P(SegmentStep, StopsThePlaySoundingAndGoesOnFromTheNextSegment)
{
    const StepCase& c = GetParam();
    LoadRecording("/r/take.wav", c.lengthMs);
    TypeInto(form->SpinEdit2, QString::fromLatin1(c.iterations));
    TypeInto(form->SpinEdit3, QString::fromLatin1(c.increment));
    form->ScrollBar2->SetPosition(c.selector);
    int stopsAtStep = -1;
    AtPlay(c.atPlay, [&] {
        // Still sounding: the step itself must stop it.
        ASSERT_EQ(form->MediaPlayer1->Mode(), forms::mpPlaying);
        stopsAtStep = audio->log.stops;
        form->StepSegment(c.direction);
        EXPECT_EQ(audio->log.stops, stopsAtStep + 1);
    });
    if (c.cancelAtPlay > 0)
        AtPlay(c.cancelAtPlay, [this] { ClickCancel(); });
    audio->SetBusyQueries(3);
    Play();
    EXPECT_GE(stopsAtStep, 0) << "the step was not taken";
    EXPECT_EQ(PlayedRanges(), c.played);
    EXPECT_FALSE(form->Running());
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(DuringARun, SegmentStep, ::testing::ValuesIn(StepCases),
                         [](const auto& param) { return std::string(param.param.what); });

TEST_F(SegmentLoop, StepWithNoRunMovesTheStartSelectorOnly)
{
    struct Case {
        const char* what;
        int selector;
        const char* loopLength;
        const char* increment;
        int direction;
        int expected;
    };
    const Case cases[] = {
        {"forward by the increment", 5, "6", "3", 1, 8},
        {"back by the increment", 5, "6", "3", -1, 2},
        {"back stops at 0", 2, "6", "3", -1, 0},
        {"forward stops at the end", 9, "6", "3", 1, 10},
        {"increment 0 steps by the loop length", 1, "4", "0", 1, 5},
        {"a negative increment steps by the loop length", 8, "6", "-2", -1, 2},
    };
    LoadRecording("/r/ten.wav", 10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TypeInto(form->SpinEdit1, QString::fromLatin1(c.loopLength));
        TypeInto(form->SpinEdit3, QString::fromLatin1(c.increment));
        form->ScrollBar2->SetPosition(c.selector);
        form->StepSegment(c.direction);
        EXPECT_EQ(form->ScrollBar2->Position(), c.expected);
        // Not a drag: the next Play plays its first segment one count only.
        EXPECT_FALSE(form->startMoved());
    }
    EXPECT_TRUE(audio->log.plays.empty());
}
