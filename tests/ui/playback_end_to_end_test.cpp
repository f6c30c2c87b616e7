#include "platform/audio/playback_timing.h"
#include "platform/audio/stream/stretched_time.h"
#include "tests/support/disk_audio_capture.h"
#include "tests/support/wav_fixture.h"
#include "tests/ui/window_fixture.h"

#include <algorithm>

using namespace hollisk;
using hollisk::testing::PumpUntil;
using hollisk::testing::WindowTest;

// The real player over SDL's disk driver at real-time pace: the file it
// writes holds exactly the frames the program sent to the output.
class PlaybackEndToEnd : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        output.Start();
    }

    std::vector<std::int16_t> WrittenFrames() const { return output.Samples(); }

    // Frames from the first sounding one to the last; fails the test if
    // nothing sounded or two zeros in a row fall between them (a gap).
    static std::int64_t SoundingSpanWithoutGap(const std::vector<std::int16_t>& out)
    {
        const auto first = std::find_if(out.begin(), out.end(), [](std::int16_t s) { return s != 0; });
        const auto last = std::find_if(out.rbegin(), out.rend(), [](std::int16_t s) { return s != 0; });
        EXPECT_NE(first, out.end()) << "nothing sounded";
        if (first == out.end())
            return 0;
        std::int64_t zeros = 0;
        for (auto it = first; it != last.base(); ++it) {
            zeros = *it == 0 ? zeros + 1 : 0;
            EXPECT_LT(zeros, 2) << "a gap inside the chain";
            if (zeros >= 2)
                break;
        }
        return static_cast<std::int64_t>(std::distance(first, last.base()));
    }

    static constexpr int Rate = 8000;

    // A 2 s recording whose every sample holds its own frame number, so every
    // frame is recognisable, played as 1 s segments, twice each, 1 s apart.
    void LoadTheChain()
    {
        Load(files.MakeWav("count.wav", 2000, Rate));
        TypeInto(form->SpinEdit1, QStringLiteral("1"));
        TypeInto(form->SpinEdit2, QStringLiteral("2"));
        TypeInto(form->SpinEdit3, QStringLiteral("1"));
    }

    hollisk::testing::WavFixture files;
    hollisk::testing::DiskAudioCapture output{files};
};

TEST_F(PlaybackEndToEnd, TheLoopsPlaysReachTheOutputInOrderWithNothingBetween)
{
    LoadTheChain();
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    Play();
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    ASSERT_TRUE(PumpUntil([this] { return form->MediaPlayer1->Position() == 2000; }, 5000));
    // Closing the recording closes the output and completes the file.
    form->MediaPlayer1->Close();

    const std::vector<std::int16_t> out = WrittenFrames();
    const std::int64_t edge = audio::edgeWindowFrames(Rate);
    // Each play jumps back to the segment's start, then the next segment follows on.
    const std::pair<std::int64_t, std::int64_t> plays[] = {{0, 8000}, {0, 8000}, {8000, 16000}, {8000, 16000}};
    std::int64_t searchFrom = 0;
    std::int64_t previousEnd = -1;
    for (const auto& [from, to] : plays) {
        SCOPED_TRACE(from);
        // Where the play's frames are, found by a frame away from its edges.
        std::int64_t at = searchFrom;
        const auto size = static_cast<std::int64_t>(out.size());
        while (at + edge < size && out[static_cast<std::size_t>(at + edge)] != from + edge)
            ++at;
        ASSERT_LT(at + to - from, size + 1) << "play missing from the output";
        if (previousEnd >= 0) {
            EXPECT_EQ(at, previousEnd) << "silence or overlap between plays";
        }
        // Away from the smoothed edges the frames are the recording's own.
        for (std::int64_t i = edge; i < to - from - edge; ++i)
            ASSERT_EQ(out[static_cast<std::size_t>(at + i)], from + i) << "frame " << i << " of the play";
        previousEnd = at + (to - from);
        searchFrom = previousEnd;
    }
    // Nothing more was played after the last segment.
    for (std::size_t i = static_cast<std::size_t>(previousEnd); i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << i;
}

TEST_F(PlaybackEndToEnd, AtThreeQuartersSpeedTheSameChainSoundsFourThirdsAsLongWithNoGap)
{
    LoadTheChain();
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    form->Speed->SetPercent(75);
    Play();
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    ASSERT_TRUE(PumpUntil([this] { return form->MediaPlayer1->Position() == 2000; }, 10000))
        << "the chain ends where it ends at 1.0x, in the recording's time";
    form->MediaPlayer1->Close();

    // Four plays of one second, each round(8000 / 0.75) frames, back to back.
    const std::int64_t span = SoundingSpanWithoutGap(WrittenFrames());
    const std::int64_t edge = audio::edgeWindowFrames(Rate);
    EXPECT_NEAR(static_cast<double>(span), 4.0 * audio::stretchedFrames(8000, 75), static_cast<double>(edge));
}

TEST_F(PlaybackEndToEnd, ASpeedChangeMidPlayFromTheKeysLeavesNoGapAndTheSameChain)
{
    LoadTheChain();
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    form->Button1->setFocus();
    hollisk::testing::Later([this] {
        // Half-way through the first play, 0.75x from the keyboard.
        PumpUntil([this] { return form->MediaPlayer1->Position() >= 500; }, 5000);
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(form->Button1, Qt::Key_Minus, Qt::ControlModifier);
    });
    Play();
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    ASSERT_TRUE(PumpUntil([this] { return form->MediaPlayer1->Position() == 2000; }, 10000));
    EXPECT_EQ(form->Speed->Percent(), 75);
    form->MediaPlayer1->Close();

    // Part of the first play at 1.0x, the rest of the chain at 0.75x (a
    // change that came late in the first play leaves it a little shorter).
    const std::int64_t span = SoundingSpanWithoutGap(WrittenFrames());
    EXPECT_GT(span, 3 * audio::stretchedFrames(8000, 75) + 8000 - Rate / 10);
    EXPECT_LT(span, 4 * audio::stretchedFrames(8000, 75));
}
