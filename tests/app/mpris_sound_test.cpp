// Pause and resume from the remote command line, heard through the real
// player over SDL's disk driver at real-time pace: the file it writes holds
// exactly the frames the program sent to the output.
#include "platform/audio/playback_timing.h"
#include "tests/app/mpris_fixture.h"
#include "tests/support/disk_audio_capture.h"
#include "tests/support/wav_fixture.h"

using namespace hollisk;
using hollisk::testing::MprisTest;
using hollisk::testing::Scenario;
using hollisk::testing::Stretch;
using hollisk::testing::StretchesOf;

class MprisSound : public MprisTest {
protected:
    void SetUp() override
    {
        MprisTest::SetUp();
        output.Start();
    }

    std::vector<std::int16_t> WrittenFrames() const { return output.Samples(); }

    hollisk::testing::WavFixture files;
    hollisk::testing::DiskAudioCapture output{files};
};

TEST_F(MprisSound, ToggleSilencesAtOnceAndTheNextToggleRepeatsTheSegmentFromItsStart)
{
    constexpr int Rate = 8000;
    // Each sample holds its own frame number, so every frame is recognisable.
    Load(files.MakeWav("count.wav", 4000, Rate));
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    // Segments of 2 s, one play each, 1 s apart: 0-2 s, 1-3 s, ...
    TypeInto(form->SpinEdit1, QStringLiteral("2"));
    TypeInto(form->SpinEdit2, QStringLiteral("1"));
    TypeInto(form->SpinEdit3, QStringLiteral("1"));
    form->Button1->setFocus();

    const QString hollisk = QStringLiteral(HOLLISK_EXECUTABLE);
    const QStringList toggle = {QStringLiteral("--toggle")};
    std::int32_t pausedAtMs = -1;
    int selectorAtPause = -1;
    Scenario scenario;
    scenario
        .Client(hollisk, toggle)
        // Half-way through the second segment; the first ends past 1.9 s.
        .Then([this] {
            const std::int32_t position = form->MediaPlayer1->Position();
            return form->segmentStartMs() == 1000 && position >= 1500 && position < 1900;
        })
        .Client(hollisk, toggle)
        .Then([this] { return !form->Running(); },
              [&] {
                  pausedAtMs = form->MediaPlayer1->Position();
                  selectorAtPause = form->ScrollBar2->Position();
              })
        .Client(hollisk, toggle)
        .Then([this] { return form->Running() && form->MediaPlayer1->Position() >= 2500; },
              [this] { form->CheckBox1->setChecked(true); })
        .Then([this] { return !form->Running() && form->MediaPlayer1->Mode() == forms::mpStopped; });
    ASSERT_TRUE(scenario.Run(30000, [this] { EndRun(); })) << "stalled at step " << scenario.StalledStep();
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    // Closing the recording closes the output and completes the file.
    form->MediaPlayer1->Close();

    EXPECT_EQ(selectorAtPause, 1);
    const std::vector<std::int16_t> out = WrittenFrames();
    const std::int64_t edge = audio::edgeWindowFrames(Rate);
    const std::vector<Stretch> heard = StretchesOf(out, static_cast<std::size_t>(4 * edge));
    ASSERT_EQ(heard.size(), 3u) << "the first segment, the paused one, the repeated one";
    // The first segment played whole, the second from its start.
    EXPECT_LE(heard[0].first, edge);
    EXPECT_GE(heard[0].last, 2 * Rate - 1 - edge);
    EXPECT_LE(heard[1].first, Rate + edge);
    // The paused segment stopped within one device buffer of the pause, well
    // before its end at 3 s.
    const std::int64_t pausedAtFrame = audio::msToFrames(pausedAtMs, Rate);
    EXPECT_LE(heard[1].last, pausedAtFrame + audio::deviceBufferFrames(Rate));
    EXPECT_LT(heard[1].last, 2 * Rate);
    // Once the cut has faded out, silence until the repeat, which starts at
    // the segment's start, 1 s.
    const std::size_t silentFrom = heard[1].at + static_cast<std::size_t>(heard[1].last - heard[1].first + 1 + edge);
    for (std::size_t i = silentFrom; i + static_cast<std::size_t>(edge) < heard[2].at; ++i)
        ASSERT_EQ(out[i], 0) << "sound between the pause and the repeat at frame " << i;
    EXPECT_GE(heard[2].first, Rate);
    EXPECT_LE(heard[2].first, Rate + edge);
    EXPECT_GE(heard[2].last, audio::msToFrames(2500, Rate) - 1);
}
