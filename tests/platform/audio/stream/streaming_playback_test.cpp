// The engine's joining, smoothing, position and stop logic, with an output
// the test drives buffer by buffer instead of in real time.

#include "audio_test_support.h"

#include "platform/audio/playback_timing.h"
#include "platform/audio/stream/streaming_wave_device.h"
#include "platform/audio/wave_audio_device.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include <sys/resource.h>

namespace hollisk::audio {
namespace {

using testing::busySignal;
using testing::ExpectedRange;
using testing::expectRange;
using testing::FakeOutput;
using testing::isSilentFrom;
using testing::pullReady;
using testing::waitUntil;

constexpr int kRate = 8000;

std::int64_t frames(std::int64_t ms) { return msToFrames(ms, kRate); }

std::int64_t buffersFor(std::int64_t frameCount, const FakeOutput& output)
{
    return frameCount / output.format().bufferFrames + 3;
}

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override { openRecording(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2); }

    void openRecording(int format, int channels)
    {
        channels_ = channels;
        path_ = dir_.file("busy.wav");
        testing::writeRecording(path_, {format, channels, kRate}, 3 * kRate, busySignal);
        device_ = openStreamingWaveDevice(path_, output_.factory());
    }

    template <typename Sample> std::vector<Sample> pull(std::int64_t buffers)
    {
        return pullReady<Sample>(*device_, output_, buffers);
    }

    std::int64_t window() const { return edgeWindowFrames(kRate); }

    testing::TempDir dir_;
    std::string path_;
    int channels_ = 0;
    FakeOutput output_;
    std::unique_ptr<StreamingWaveDevice> device_;
};

// ---- Joins ----

template <typename Sample>
void checkTwoQueuedPlaysJoin(StreamingWaveDevice& device, FakeOutput& output, const std::string& path, int channels)
{
    const std::vector<Sample> recording = testing::decodeRecording<Sample>(path);
    device.play(200, 450);
    device.play(1000, 1300);
    EXPECT_TRUE(device.isPlaying());
    const std::int64_t first = frames(450) - frames(200);
    const std::int64_t second = frames(1300) - frames(1000);
    const std::vector<Sample> sent = pullReady<Sample>(device, output, buffersFor(first + second, output));
    const std::int64_t window = edgeWindowFrames(kRate);

    expectRange(sent, recording, channels, ExpectedRange{0, frames(200), first, false}, window);
    // The second play starts on the very next frame: nothing inserted between.
    expectRange(sent, recording, channels, ExpectedRange{first, frames(1000), second, true}, window);
    EXPECT_TRUE(isSilentFrom(sent, channels, first + second)) << "after the last play the output is exact zeros";
}

TEST_F(PlaybackTest, TwoQueuedPlaysJoinWithNoGapInEverySampleFormat)
{
    struct Case {
        const char* name;
        int format;
        int channels;
    };
    const Case cases[] = {
        {"16-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
        {"24-bit mono", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1},
        {"float stereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device_.reset();
        openRecording(c.format, c.channels);
        switch (c.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_16:
            checkTwoQueuedPlaysJoin<std::int16_t>(*device_, output_, path_, c.channels);
            break;
        case SF_FORMAT_PCM_24:
            checkTwoQueuedPlaysJoin<std::int32_t>(*device_, output_, path_, c.channels);
            break;
        default:
            checkTwoQueuedPlaysJoin<float>(*device_, output_, path_, c.channels);
            break;
        }
    }
}

// What a GUI does: poll isPlaying() and queue the next play the moment it
// reads false. The join must then be as seamless as with both queued at once.
TEST_F(PlaybackTest, PlayQueuedWhenIsPlayingTurnsFalseJoinsWithoutFadeOrGap)
{
    const auto recording = testing::decodeRecording<std::int16_t>(path_);
    device_->play(300, 700);
    const std::int64_t first = frames(700) - frames(300);
    const std::int64_t second = frames(1600) - frames(1200);

    std::vector<std::int16_t> sent;
    while (device_->isPlaying()) {
        const auto buffer = pull<std::int16_t>(1);
        sent.insert(sent.end(), buffer.begin(), buffer.end());
        ASSERT_LT(sent.size(), static_cast<std::size_t>(first * channels_)) << "isPlaying() never turned false";
    }
    device_->play(1200, 1600);
    // At most the look-ahead of the first play is still to come.
    const auto rest = pull<std::int16_t>(buffersFor(lookAheadFrames(kRate) + second, output_) + 1);
    sent.insert(sent.end(), rest.begin(), rest.end());

    expectRange(sent, recording, channels_, ExpectedRange{0, frames(300), first, false}, window());
    expectRange(sent, recording, channels_, ExpectedRange{first, frames(1200), second, true}, window());
}

TEST_F(PlaybackTest, PlayThatNothingFollowsFadesOutThenTheOutputIsExactZeros)
{
    const auto recording = testing::decodeRecording<std::int16_t>(path_);
    device_->play(500, 800);
    const std::int64_t length = frames(800) - frames(500);
    const auto sent = pull<std::int16_t>(buffersFor(length, output_) + 20);
    expectRange(sent, recording, channels_, ExpectedRange{0, frames(500), length, true}, window());
    EXPECT_TRUE(isSilentFrom(sent, channels_, length));
}

// ---- isPlaying(), look-ahead and the play-ended handler ----

TEST_F(PlaybackTest, IsPlayingTurnsFalseWhenNoMoreThanTheLookAheadIsLeft)
{
    // After 12 buffers exactly the look-ahead is left, which must already
    // read as not playing.
    const std::int64_t lookAhead = lookAheadFrames(kRate);
    const std::int64_t endMs = 100 + framesToMs(lookAhead + 12 * deviceBufferFrames(kRate), kRate);
    device_->play(100, endMs);
    const std::int64_t length = frames(endMs) - frames(100);
    ASSERT_EQ((length - lookAhead) % output_.format().bufferFrames, 0) << "the fixture misses the boundary";
    EXPECT_TRUE(device_->isPlaying());
    std::int64_t taken = 0;
    while (taken < length) {
        pull<std::int16_t>(1);
        taken = std::min(taken + output_.format().bufferFrames, length);
        EXPECT_EQ(device_->isPlaying(), length - taken > lookAhead) << taken << " of " << length << " frames taken";
    }
}

TEST_F(PlaybackTest, HandlerRunsOnTheReaderThreadOnceIsPlayingHasTurnedFalse)
{
    std::atomic<int> calls{0};
    std::atomic<bool> playingDuringCall{true};
    std::atomic<bool> calledOnTestThread{false};
    const std::thread::id testThread = std::this_thread::get_id();
    StreamingWaveDevice* device = device_.get();
    device_->setPlayEndedHandler([&, device] {
        playingDuringCall = device->isPlaying();
        calledOnTestThread = std::this_thread::get_id() == testThread;
        ++calls;
    });

    device_->play(100, 400);
    while (device_->isPlaying()) {
        pull<std::int16_t>(1);
    }
    ASSERT_TRUE(waitUntil([&] { return calls.load() >= 1; })) << "the handler was never called";
    EXPECT_FALSE(playingDuringCall.load());
    // The fake runs the callback on this thread: a call from here would be
    // a call from the audio callback.
    EXPECT_FALSE(calledOnTestThread.load());

    const int before = calls.load();
    device_->play(1000, 1400);
    EXPECT_TRUE(device_->isPlaying());
    while (device_->isPlaying()) {
        pull<std::int16_t>(1);
    }
    EXPECT_TRUE(waitUntil([&] { return calls.load() > before; })) << "a second play ended unnoticed";
}

TEST_F(PlaybackTest, PlayShorterThanTheLookAheadIsNotPlayingButSoundsInFull)
{
    std::atomic<int> calls{0};
    device_->setPlayEndedHandler([&] { ++calls; });
    const auto recording = testing::decodeRecording<std::int16_t>(path_);
    const std::int64_t length = frames(1020) - frames(1000);
    ASSERT_LE(length, lookAheadFrames(kRate)) << "the fixture must be shorter than the look-ahead";

    device_->play(1000, 1020);
    EXPECT_FALSE(device_->isPlaying());
    EXPECT_TRUE(waitUntil([&] { return calls.load() >= 1; })) << "the handler must tell the GUI to go on";
    const auto sent = pull<std::int16_t>(3);
    expectRange(sent, recording, channels_, ExpectedRange{0, frames(1000), length, true}, window());
}

TEST_F(PlaybackTest, PlayOfNoFramesQueuesNothing)
{
    const auto recording = testing::decodeRecording<std::int16_t>(path_);
    device_->play(500, 500);
    EXPECT_FALSE(device_->isPlaying());
    device_->play(900, 1200);
    const std::int64_t length = frames(1200) - frames(900);
    const auto sent = pull<std::int16_t>(buffersFor(length, output_));
    expectRange(sent, recording, channels_, ExpectedRange{0, frames(900), length, true}, window());
}

TEST_F(PlaybackTest, FullQueueReadsAsPlayingAndRefusesMorePlays)
{
    for (std::size_t i = 0; i < kMaxQueuedPlays; ++i) {
        const auto ms = static_cast<std::int64_t>(i % 2000);
        device_->play(ms, ms + 1);
    }
    EXPECT_TRUE(device_->isPlaying());
    EXPECT_THROW(device_->play(0, 10), AudioError);

    // The output takes some plays: there is room again.
    pull<std::int16_t>(1);
    EXPECT_NO_THROW(device_->play(0, 10));
}

// ---- Stop ----

TEST_F(PlaybackTest, StopSilencesFromTheNextBufferAndDropsQueuedPlays)
{
    device_->play(200, 1500);
    device_->play(1600, 2500);
    const auto before = pull<std::int16_t>(3);
    const std::int64_t positionAtStop = device_->positionMs();

    device_->stop();
    EXPECT_FALSE(device_->isPlaying());
    const auto next = pull<std::int16_t>(1);
    const std::size_t lastFrame = before.size() - static_cast<std::size_t>(channels_);
    for (std::size_t i = 0; i < next.size(); ++i) {
        const auto last = std::abs(static_cast<int>(before[lastFrame + i % static_cast<std::size_t>(channels_)]));
        ASSERT_LE(std::abs(static_cast<int>(next[i])), last) << "sample " << i << " after stop";
    }
    for (std::size_t c = 0; c < static_cast<std::size_t>(channels_); ++c) {
        const double last = before[lastFrame + c];
        EXPECT_LE(std::abs(next[c] - last), std::abs(last) / static_cast<double>(window() + 1) + 1.0)
            << "channel " << c << " drops to silence in one step (a click)";
    }
    EXPECT_TRUE(isSilentFrom(next, channels_, window())) << "silent within one edge window";

    const auto later = output_.pull<std::int16_t>(20 * output_.format().bufferFrames);
    EXPECT_TRUE(isSilentFrom(later, channels_, 0)) << "a dropped play sounded";
    EXPECT_EQ(device_->positionMs(), positionAtStop);
}

// An output that replaced what its server held with a fade has left the
// sound at silence: what follows the stop starts there, not from the last
// frame sent, and a play after it ramps in from silence.
TEST_F(PlaybackTest, AfterAStopTheOutputFadedTheDeviceGoesOnFromSilence)
{
    output_.dropUnplayedFrames();
    device_->play(200, 1500);
    const auto before = pull<std::int16_t>(3);
    ASSERT_FALSE(isSilentFrom(before, channels_, static_cast<std::int64_t>(before.size()) / channels_ - 1));
    device_->stop();
    EXPECT_EQ(output_.drops(), 1);
    EXPECT_TRUE(isSilentFrom(pull<std::int16_t>(1), channels_, 0)) << "a ramp from the last frame sent";

    device_->play(2200, 2600);
    const auto after = pull<std::int16_t>(4);
    const auto firstSound = std::find_if(after.begin(), after.end(), [](std::int16_t s) { return s != 0; });
    ASSERT_NE(firstSound, after.end()) << "the play after the stop never sounded";
    const auto recording = testing::decodeRecording<std::int16_t>(path_);
    const auto loudest = std::abs(static_cast<int>(recording[static_cast<std::size_t>(frames(2200) * channels_)]));
    EXPECT_LE(std::abs(static_cast<int>(*firstSound)), loudest / static_cast<int>(window()) + 1)
        << "the play starts with a step from silence";
}

// The frame where the recording's frames from `fileFrame` on appear in the
// output exactly, looking past the edge window; -1 if nowhere.
std::int64_t findRange(const std::vector<std::int16_t>& output, const std::vector<std::int16_t>& recording,
                       int channels, std::int64_t fileFrame, std::int64_t window)
{
    const auto ch = static_cast<std::size_t>(channels);
    const std::size_t probe = 32 * ch;
    const std::size_t wanted = static_cast<std::size_t>(fileFrame + window) * ch;
    for (std::size_t at = 0; at + probe <= output.size(); at += ch) {
        if (std::equal(output.begin() + static_cast<std::ptrdiff_t>(at),
                       output.begin() + static_cast<std::ptrdiff_t>(at + probe),
                       recording.begin() + static_cast<std::ptrdiff_t>(wanted))) {
            return static_cast<std::int64_t>(at / ch) - window;
        }
    }
    return -1;
}

// The reader may refill only the slots the output has let go of, so the
// new range can start a buffer or two after the stop; never the old one.
TEST_F(PlaybackTest, PlayRightAfterStopStartsTheNewRangeAndNothingOfTheOld)
{
    const auto recording = testing::decodeRecording<std::int16_t>(path_);
    device_->play(100, 2000);
    auto sent = pull<std::int16_t>(2);
    const auto stoppedAt = static_cast<std::int64_t>(sent.size()) / channels_;
    device_->stop();
    device_->play(2200, 2600);
    EXPECT_TRUE(device_->isPlaying());
    const std::int64_t length = frames(2600) - frames(2200);
    const auto after = pull<std::int16_t>(buffersFor(length, output_) + 4);
    sent.insert(sent.end(), after.begin(), after.end());

    const std::int64_t start = findRange(sent, recording, channels_, frames(2200), window());
    ASSERT_GE(start, stoppedAt) << "the new range never sounded";
    EXPECT_LE(start - stoppedAt, 4 * output_.format().bufferFrames);
    EXPECT_TRUE(isSilentFrom(std::vector<std::int16_t>(sent.begin(), sent.begin() + start * channels_), channels_,
                             stoppedAt + window()))
        << "between the stop and the new range only the stop's own ramp may sound";
    expectRange(sent, recording, channels_, ExpectedRange{start, frames(2200), length, true}, window());
}

TEST_F(PlaybackTest, ALostOutputReadsStoppedTheNextPlayFailsAndTheOneAfterOpensAFreshOutput)
{
    const auto recording = testing::decodeRecording<std::int16_t>(path_);
    device_->play(100, 2000);
    device_->play(2000, 2900);
    pull<std::int16_t>(2);
    ASSERT_TRUE(device_->isPlaying());

    output_.lose("the headphones were unplugged");
    EXPECT_FALSE(device_->isPlaying()) << "a run would wait for ever for a play that cannot end";
    try {
        device_->play(300, 600);
        ADD_FAILURE() << "a play into a lost output must fail";
    } catch (const AudioError& error) {
        EXPECT_STREQ(error.what(), "The sound output was lost: the headphones were unplugged");
    }
    EXPECT_FALSE(output_.isOpen()) << "the lost output is let go";
    EXPECT_FALSE(device_->isPlaying());

    device_->play(300, 600);
    EXPECT_EQ(output_.opens(), 2);
    EXPECT_TRUE(device_->isPlaying());
    const std::int64_t length = frames(600) - frames(300);
    const auto sent = pull<std::int16_t>(buffersFor(length, output_) + 4);
    // The reader may still be moving past what was dropped when the new
    // output starts: the play may begin a buffer or two late, never on old frames.
    const std::int64_t start = findRange(sent, recording, channels_, frames(300), window());
    ASSERT_GE(start, 0) << "the play never sounded";
    EXPECT_LE(start, 2 * output_.format().bufferFrames);
    EXPECT_TRUE(isSilentFrom(std::vector<std::int16_t>(sent.begin(), sent.begin() + start * channels_), channels_, 0));
    expectRange(sent, recording, channels_, ExpectedRange{start, frames(300), length, true}, window());
    EXPECT_TRUE(isSilentFrom(sent, channels_, start + length)) << "what was queued before the loss sounded";
}

// ---- Position ----

TEST_F(PlaybackTest, PositionIsTheRecordingFrameLastHandedToTheOutput)
{
    EXPECT_EQ(device_->positionMs(), 0);
    device_->play(500, 900);
    EXPECT_EQ(device_->positionMs(), 0) << "nothing has reached the output yet";
    const std::int64_t buffer = output_.format().bufferFrames;
    for (std::int64_t taken = buffer; taken < frames(900) - frames(500); taken += buffer) {
        pull<std::int16_t>(1);
        EXPECT_EQ(device_->positionMs(), framesToMs(frames(500) + taken, kRate));
    }
    pull<std::int16_t>(5);
    EXPECT_EQ(device_->positionMs(), 900) << "after a play the position stays at its end";
    device_->stop();
    EXPECT_EQ(device_->positionMs(), 900);
}

TEST_F(PlaybackTest, PlayToTheEndIncludesTheLastPartialMillisecond)
{
    // 8000 frames and 3 more: 1000 ms, but the last 3 frames must be heard too.
    const std::string path = dir_.file("odd.wav");
    testing::writeRecording(path, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate}, kRate + 3, busySignal);
    const auto recording = testing::decodeRecording<std::int16_t>(path);
    FakeOutput output;
    auto device = openStreamingWaveDevice(path, output.factory());
    ASSERT_EQ(device->lengthMs(), 1000);
    device->play(900, device->lengthMs());
    const std::int64_t length = kRate + 3 - frames(900);
    const auto sent = pullReady<std::int16_t>(*device, output, buffersFor(length, output));
    expectRange(sent, recording, 1, ExpectedRange{0, frames(900), length, true}, window());
}

// ---- The output ----

TEST_F(PlaybackTest, OutputOpensAtTheFirstPlayAndAFailureLeavesTheDeviceUsable)
{
    EXPECT_EQ(output_.opens(), 0) << "opening a recording must not open the sound output";
    output_.failNextOpen("the sound card is gone");
    try {
        device_->play(100, 500);
        ADD_FAILURE() << "play() without an output must throw";
    } catch (const AudioError& error) {
        EXPECT_NE(std::string(error.what()).find("the sound card is gone"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(device_->isPlaying()) << "nothing may be queued to play into nowhere";

    device_->play(100, 500);
    EXPECT_EQ(output_.opens(), 1);
    EXPECT_TRUE(output_.isStarted());
    EXPECT_TRUE(device_->isPlaying());
    device_->play(600, 700);
    EXPECT_EQ(output_.opens(), 1) << "one output for the life of the device";
}

TEST_F(PlaybackTest, TheOutputIsReleasedOnlyOnceAllHasSoundedAndTheNextPlayReopensIt)
{
    const auto recording = testing::decodeRecording<std::int16_t>(path_);
    device_->play(100, 200);
    device_->releaseOutput();
    EXPECT_TRUE(output_.isOpen()) << "released while a play was still queued";
    pull<std::int16_t>(buffersFor(frames(200) - frames(100), output_) + 2);
    device_->releaseOutput();
    EXPECT_FALSE(output_.isOpen());

    device_->play(300, 600);
    EXPECT_EQ(output_.opens(), 2);
    const std::int64_t length = frames(600) - frames(300);
    const auto sent = pull<std::int16_t>(buffersFor(length, output_) + 2);
    expectRange(sent, recording, channels_, ExpectedRange{0, frames(300), length, true}, window());
}

// An output that has sent only silence for longer than a sound server
// holds is started afresh for the next play, so the play is not heard
// behind that silence; after a shorter pause it runs on.
TEST_F(PlaybackTest, APlayAfterLongerSilenceThanTheServerHoldsRestartsTheOutput)
{
    const std::int64_t bufferFrames = deviceBufferFrames(kRate);
    const std::int64_t held = msToFrames(kServerBufferMs, kRate);
    struct Case {
        std::int64_t silentBuffers;
        int starts;
    };
    const Case cases[] = {
        {0, 1},
        {held / bufferFrames - 1, 1},
        {held / bufferFrames + 2, 2},
    };
    for (const Case& c : cases) {
        FakeOutput output;
        std::unique_ptr<StreamingWaveDevice> device = openStreamingWaveDevice(path_, output.factory());
        device->play(100, 300);
        // To the play's last frame, then the silence.
        const std::int64_t length = frames(300) - frames(100);
        pullReady<std::int16_t>(*device, output, (length + bufferFrames - 1) / bufferFrames);
        for (std::int64_t i = 0; i < c.silentBuffers; ++i) {
            output.pull<std::int16_t>();
        }
        device->play(1000, 1200);
        EXPECT_EQ(output.starts(), c.starts) << c.silentBuffers << " buffers of silence";
        EXPECT_TRUE(output.isStarted());
        EXPECT_EQ(output.opens(), 1);
    }
}

// A pull that comes before the reader has the play's first frames says so
// instead of passing off its silence as part of the stream; the first pull
// that reports ready begins with the play.
TEST_F(PlaybackTest, APullBeforeThePlaysFramesAreReadReportsNotReadyAndLosesNothing)
{
    const auto recording = testing::decodeRecording<std::int16_t>(path_);
    device_->play(500, 800);
    std::vector<std::int16_t> first = output_.pull<std::int16_t>();
    int notReady = 0;
    while (!output_.lastPullReady()) {
        EXPECT_TRUE(isSilentFrom(first, channels_, 0)) << "a pull reported as not ready held sound";
        ++notReady;
        ASSERT_LT(notReady, 10000) << "the reader never delivered";
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        first = output_.pull<std::int16_t>();
    }
    const std::int64_t length = frames(800) - frames(500);
    std::vector<std::int16_t> sent = first;
    const auto rest = pull<std::int16_t>(buffersFor(length, output_));
    sent.insert(sent.end(), rest.begin(), rest.end());
    expectRange(sent, recording, channels_, ExpectedRange{0, frames(500), length, true}, window());
    EXPECT_TRUE(output_.lastPullReady()) << "silence after the play is not held back";
}

TEST_F(PlaybackTest, DestroyingTheDeviceWhilePlayingClosesTheOutput)
{
    device_->play(100, 2900);
    pull<std::int16_t>(2);
    device_.reset();
    EXPECT_FALSE(output_.isOpen());
}

// ---- Recordings an output cannot take as they are ----

// Even channels make the left, odd ones the right, each their mean.
std::vector<std::int16_t> mixedToStereo(const std::vector<std::int16_t>& samples, int channels)
{
    std::vector<std::int16_t> mixed;
    for (std::size_t frame = 0; frame < samples.size() / static_cast<std::size_t>(channels); ++frame) {
        for (int side = 0; side < 2; ++side) {
            double sum = 0;
            int count = 0;
            for (int channel = side; channel < channels; channel += 2) {
                sum += samples[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
                ++count;
            }
            mixed.push_back(static_cast<std::int16_t>(std::lround(sum / count)));
        }
    }
    return mixed;
}

TEST(Mixdown, MoreChannelsThanAnOutputTakesPlayAsTheirStereoMixWithExactJoins)
{
    for (const int channels : {kMaxOutputChannels + 1, 16}) {
        SCOPED_TRACE(channels);
        testing::TempDir dir;
        const std::string path = dir.file("many.wav");
        // Each channel its own tone, loud enough that a channel on the wrong
        // side or left out shows in every frame.
        testing::writeRecording(path, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, kRate}, kRate,
                                [](std::int64_t frame, int channel) {
                                    return 0.09 * std::sin(static_cast<double>(frame) * 0.01 * (channel + 1));
                                });
        const auto mixed = mixedToStereo(testing::decodeRecording<std::int16_t>(path), channels);
        FakeOutput output;
        auto device = openStreamingWaveDevice(path, output.factory());
        device->play(100, 300);
        device->play(600, 700);
        ASSERT_EQ(output.format().channels, 2);
        const std::int64_t first = frames(300) - frames(100);
        const std::int64_t second = frames(700) - frames(600);
        const auto sent = pullReady<std::int16_t>(*device, output, buffersFor(first + second, output));
        const std::int64_t window = edgeWindowFrames(kRate);
        expectRange(sent, mixed, 2, ExpectedRange{0, frames(100), first, false}, window);
        expectRange(sent, mixed, 2, ExpectedRange{first, frames(600), second, true}, window);
    }
}

// Whatever rate and channel count a header claims, the buffers the device
// makes from them stay under fixed ceilings, in frames and in bytes, and a
// device buffer never lasts longer than the period.
TEST(BufferSizes, StayUnderTheirCeilingsWhateverRateAndChannelsAHeaderClaims)
{
    const std::int64_t rates[] = {1, 7, 1000, 8000, 44100, 768000, 1'000'000'000, 2'147'483'647};
    for (const std::int64_t rate : rates) {
        for (const int channels : {1, 2, 8, 9, 1024}) {
            for (const std::int64_t sampleBytes : {2, 4}) {
                SCOPED_TRACE(::testing::Message() << rate << " Hz, " << channels << " channels");
                const std::int64_t bytesPerFrame = outputChannels(channels) * sampleBytes;
                const std::int64_t buffer = deviceBufferFrames(rate);
                EXPECT_GE(buffer, 1);
                EXPECT_LE(buffer, kMaxBufferFrames);
                EXPECT_LE(buffer * 1000, std::max<std::int64_t>(kDevicePeriodMs * rate, 1000))
                    << "longer than the period";
                const std::int64_t ring = readAheadFrames(rate, bytesPerFrame);
                EXPECT_LE(ring * bytesPerFrame, kMaxReadAheadBytes);
                EXPECT_GE(ring, 4 * buffer) << "the read-ahead must hold a few device buffers";
                EXPECT_GE(lookAheadFrames(rate), 2 * buffer);
            }
        }
    }
}

// The highest rate and the most channels a recording may have, as the
// file's own frames: buffers stay small and the frames reach the output unchanged.
TEST(BufferSizes, AnExtremeRecordingPlaysExactlyWithBoundedBuffers)
{
    constexpr int kHighRate = 768000;
    testing::TempDir dir;
    const std::string path = dir.file("extreme.wav");
    testing::writeRecording(path, {SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, kMaxOutputChannels, kHighRate}, kHighRate / 10,
                            busySignal);
    const auto recording = testing::decodeRecording<float>(path);
    FakeOutput output;
    auto device = openStreamingWaveDevice(path, output.factory());
    device->play(20, 80);
    EXPECT_LE(output.format().bufferFrames, kMaxBufferFrames);
    const std::int64_t length = msToFrames(80, kHighRate) - msToFrames(20, kHighRate);
    const auto sent = pullReady<float>(*device, output, length / output.format().bufferFrames + 3);
    expectRange(sent, recording, kMaxOutputChannels, ExpectedRange{0, msToFrames(20, kHighRate), length, true},
                edgeWindowFrames(kHighRate));
}

// ---- A thread that cannot start ----

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// With the address space capped just above what is in use, a new thread's
// stack cannot be mapped. Prints what the open said, and ends the process,
// whose exit runs no destructor: `dir`, the death test's own copy of the
// fixtures' folder, is removed first, under the limit lifted again.
[[noreturn]] void openWithAddressSpaceCapped(const std::string& path, const testing::TempDir& dir)
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    const rlimit limit{(pages + 512) * 4096, RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &limit);
    try {
        FakeOutput output;
        auto device = openStreamingWaveDevice(path, output.factory());
        std::cerr << "opened";
    } catch (const AudioError& error) {
        std::cerr << error.what();
    }
    const rlimit lifted{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &lifted);
    std::error_code ignored;
    std::filesystem::remove_all(dir.path(), ignored);
    std::exit(0);
}

TEST(ThreadStart, AFailedStartIsReportedInTheUsersTermsNamingTheFile)
{
    if (kSanitized) {
        GTEST_SKIP() << "a sanitizer's own allocations fail under the address space limit first";
    }
    testing::TempDir dir;
    const std::string path = dir.file("speech one.wav");
    testing::writeRecording(path, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate}, kRate, busySignal);
    // A fresh process: one that has run threads may reuse a cached stack.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(openWithAddressSpaceCapped(path, dir), ::testing::ExitedWithCode(0),
                "^The recording \"speech one.wav\" cannot be played: the program could not start a thread \\(Resource "
                "temporarily unavailable\\)$");
}

} // namespace
} // namespace hollisk::audio
