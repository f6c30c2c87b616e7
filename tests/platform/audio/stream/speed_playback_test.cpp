// Playback at another speed through the device, with an output the test
// drives buffer by buffer: lengths, the stretched frames themselves, the
// position in the recording's time, and a change of speed mid-play.

#include "audio_test_support.h"

#include "platform/audio/playback_timing.h"
#include "platform/audio/stream/streaming_wave_device.h"
#include "platform/audio/stream/stretched_play.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace hollisk::audio {
namespace {

using testing::busySignal;
using testing::ExpectedRange;
using testing::expectRange;
using testing::FakeOutput;
using testing::isSilentFrom;
using testing::pullReady;
using testing::waitUntil;

// 8 frames to a millisecond, so 200 ms is frame 1600. Counts below are in frames unless multiplied
// by kChannels, which turns them into interleaved samples.
constexpr int kRate = 8000;
constexpr int kChannels = 2;

std::int64_t frames(std::int64_t ms) { return msToFrames(ms, kRate); }

// Gives each test a device playing a three-second recording into an output that moves only when
// the test pulls. It also keeps the decoded samples, from which stretched() builds the expected
// result without going through the device.
class SpeedPlaybackTest : public ::testing::Test {
protected:
    // The tests that loop over cases call this again, so each case starts on a newly opened device
    // with no speed or play left from the one before.
    void SetUp() override
    {
        path_ = dir_.file("busy.wav");
        testing::writeRecording(path_, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, kChannels, kRate}, 3 * kRate, busySignal);
        recording_ = testing::decodeRecording<std::int16_t>(path_);
        device_ = openStreamingWaveDevice(path_, output_.factory());
    }

    // What a play of the recording's frames [from, to) at `percent` is on its own.
    std::vector<std::int16_t> stretched(std::int64_t from, std::int64_t to, int percent)
    {
        // The same kind of stretcher is fed straight from the decoded recording, which leaves out
        // the device's buffering and edge ramps. Comparisons therefore have to allow for window()
        // frames at a play's edges.
        StretchedPlay<std::int16_t> play(makeSoundTouchStretcher, kRate, kChannels,
                                         [this](std::int16_t* destination, std::int64_t frame, std::int64_t count) {
                                             std::copy_n(recording_.begin() + frame * kChannels, count * kChannels,
                                                         destination);
                                         });
        play.begin(from, to, percent);
        std::vector<std::int16_t> out(static_cast<std::size_t>(play.outputFrames()) * kChannels);
        play.render(out.data(), play.outputFrames());
        return out;
    }

    std::vector<std::int16_t> pull(std::int64_t buffers) { return pullReady<std::int16_t>(*device_, output_, buffers); }
    std::int64_t buffer() const { return output_.format().bufferFrames; }
    std::int64_t window() const { return edgeWindowFrames(kRate); }

    testing::TempDir dir_;
    std::string path_;
    std::vector<std::int16_t> recording_;
    FakeOutput output_;
    // Declared last and so destroyed first, while the output it plays into and the directory
    // holding its file still exist.
    std::unique_ptr<StreamingWaveDevice> device_;
};

TEST_F(SpeedPlaybackTest, AStretchedPlaySoundsItsStretchedLengthWithThePositionInTheRecordingsTime)
{
    const std::int64_t from = frames(200);
    const std::int64_t to = frames(700);
    for (const int percent : {50, 75, 150}) {
        SCOPED_TRACE(::testing::Message() << percent << "%");
        SetUp();
        device_->setSpeed(percent);
        device_->play(200, 700);
        const std::vector<std::int16_t> own = stretched(from, to, percent);
        const auto length = static_cast<std::int64_t>(own.size()) / kChannels;
        // The 500 ms are 4000 recording frames; at 50% they become 8000 output frames.
        ASSERT_EQ(length, stretchedFrames(to - from, percent));

        std::vector<std::int16_t> sent;
        // `taken` is the total after the pull in the body, so it starts at one buffer. The loop
        // stops short of the buffer that reaches the end, which the pull after it takes together
        // with the silence beyond.
        for (std::int64_t taken = buffer(); taken < length; taken += buffer()) {
            const std::vector<std::int16_t> one = pull(1);
            sent.insert(sent.end(), one.begin(), one.end());
            // Output frames are mapped back to recording frames before the conversion to time. At
            // 50%, 800 output frames cover 400 of the recording, and frame 1600 + 400 is 250 ms.
            EXPECT_EQ(device_->positionMs(), framesToMs(from + recordingOffsetAt(taken, to - from, length), kRate))
                << "after " << taken << " output frames";
            // The look-ahead counts output frames: the end is told as late as at 1.0x.
            EXPECT_EQ(device_->isPlaying(), length - taken > lookAheadFrames(kRate)) << "after " << taken;
        }
        const std::vector<std::int16_t> rest = pull(4);
        sent.insert(sent.end(), rest.begin(), rest.end());
        EXPECT_EQ(device_->positionMs(), 700) << "the play ends at its end in the recording";
        // The range compares `length` frames of the output from 0 with `own` from 0. The flag is
        // true where the range runs to the end of a play, and false below where another speed
        // takes over at the splice.
        expectRange(sent, own, kChannels, ExpectedRange{0, 0, length, true}, window());
        EXPECT_TRUE(isSilentFrom(sent, kChannels, length)) << "nothing after the play's stretched length";
    }
}

TEST_F(SpeedPlaybackTest, BackAtTheNormalSpeedPlaysTheRecordingBitForBit)
{
    device_->setSpeed(75);
    device_->play(100, 300);
    const std::int64_t first = stretchedFrames(frames(300) - frames(100), 75);
    // The division rounds down, so one of the three extra buffers covers the remainder and the
    // others run past the end of the play. The next setSpeed then meets a finished play.
    const auto stretchedPart = pull(first / buffer() + 3);
    expectRange(stretchedPart, stretched(frames(100), frames(300), 75), kChannels, ExpectedRange{0, 0, first, true},
                window());
    device_->setSpeed(100);
    device_->play(1000, 1400);
    const std::int64_t second = frames(1400) - frames(1000);
    const auto sent = pull(second / buffer() + 3);
    // The window from silence aside, the play is the recording itself.
    expectRange(sent, recording_, kChannels, ExpectedRange{0, frames(1000), second, true}, window());
}

TEST_F(SpeedPlaybackTest, AChangeMidPlayCrossFadesTwoBuffersAheadAndKeepsTheRecordingsTime)
{
    struct Case {
        int before;
        int after;
        std::int64_t buffersBefore;
    };
    const std::int64_t fade = frames(10);
    // The cases go from and to the normal speed, slower and faster, and between two stretched
    // speeds. With 0 buffers before it, the change comes before any output has been pulled.
    for (const Case c : {Case{100, 75, 10}, Case{75, 150, 7}, Case{150, 50, 3}, Case{100, 50, 0}}) {
        SCOPED_TRACE(::testing::Message()
                     << c.before << "% to " << c.after << "% after " << c.buffersBefore << " buffers");
        SetUp();
        std::atomic<int> ended{0};
        device_->setPlayEndedHandler([&] { ++ended; });
        const std::int64_t from = frames(100);
        const std::int64_t to = frames(2100);
        device_->setSpeed(c.before);
        device_->play(100, 2100);
        std::vector<std::int16_t> sent = c.buffersBefore > 0 ? pull(c.buffersBefore) : std::vector<std::int16_t>{};
        // The reader has filled its ring well past the change by now.
        ASSERT_TRUE(waitUntil([&] { return device_->hasReadAhead(8 * buffer()); }));

        device_->setSpeed(c.after);
        EXPECT_TRUE(device_->isPlaying());
        const std::vector<std::int16_t> old = stretched(from, to, c.before);
        // The new speed is heard two buffers after what has been pulled, so the old play must
        // still fill those two unchanged.
        const std::int64_t splice = (c.buffersBefore + 2) * buffer();
        // The splice is an output position at the old speed, and the new play has to start from
        // the recording frame that it stands for. After 7 buffers at 75% the splice is at 9
        // buffers of output, which is about 6.75 buffers of the recording.
        const std::int64_t resumeAt = from + recordingOffsetAt(splice, to - from, stretchedFrames(to - from, c.before));
        const std::vector<std::int16_t> after = stretched(resumeAt, to, c.after);
        const auto restLength = static_cast<std::int64_t>(after.size()) / kChannels;
        std::int64_t lastPosition = device_->positionMs();
        while (static_cast<std::int64_t>(sent.size()) / kChannels < splice + restLength + 4 * buffer()) {
            // One buffer at a time, so that the position is checked after each of them and a step
            // back cannot hide inside a longer pull.
            const std::vector<std::int16_t> one = pull(1);
            sent.insert(sent.end(), one.begin(), one.end());
            EXPECT_GE(device_->positionMs(), lastPosition) << "the recording's time never goes back";
            lastPosition = device_->positionMs();
        }

        // The old speed up to the splice, then the recording from the
        // matching frame at the new speed: nothing skipped or repeated
        // beyond the cross-fade, which stays between the two.
        expectRange(sent, old, kChannels, ExpectedRange{0, 0, splice, false}, window());
        std::int64_t wrong = 0;
        for (std::int64_t i = 0; i < restLength * kChannels; ++i) {
            const auto at = static_cast<std::size_t>(splice * kChannels + i);
            const std::int16_t mine = after[static_cast<std::size_t>(i)];
            // During the 80 frames of the fade the exact mix is left open: each sample only has to
            // lie between the old and the new one. `old` covers the whole play at the old speed,
            // so it has samples past the splice to compare with.
            if (i < fade * kChannels) {
                const std::int16_t was = old[at];
                const int slack = 1; // rounding
                wrong += sent[at] < std::min(was, mine) - slack || sent[at] > std::max(was, mine) + slack;
            } else if (i < (restLength - window()) * kChannels) {
                wrong += sent[at] != mine;
            }
        }
        EXPECT_EQ(wrong, 0) << "samples off the old and the new frames";
        EXPECT_TRUE(isSilentFrom(sent, kChannels, splice + restLength));
        EXPECT_EQ(device_->positionMs(), 2100);
        // The handler may run after the last pull has returned, so the test waits for the first
        // call before it checks that there was exactly one.
        EXPECT_TRUE(waitUntil([&] { return ended.load() >= 1; }));
        EXPECT_EQ(ended.load(), 1) << "one play, one end: the change tells none";
    }
}

TEST_F(SpeedPlaybackTest, AChangeWhileNothingPlaysAppliesToTheNextPlay)
{
    device_->setSpeed(50);
    device_->play(500, 600);
    EXPECT_TRUE(device_->isPlaying()) << "100 ms at half speed lasts 200 ms, more than the look-ahead";
    // 800 recording frames become 1600 output frames. Comparing all of them with the stretched
    // reference shows that the speed set beforehand reached the play.
    const std::int64_t length = stretchedFrames(frames(600) - frames(500), 50);
    const auto sent = pull(length / buffer() + 3);
    expectRange(sent, stretched(frames(500), frames(600), 50), kChannels, ExpectedRange{0, 0, length, true}, window());
    EXPECT_TRUE(isSilentFrom(sent, kChannels, length));
}

} // namespace
} // namespace hollisk::audio
