// The listening aids through the streaming device, with an output the test
// drives buffer by buffer: a change mid-play is heard one device buffer
// ahead of the output, cross-faded, and the play keeps its place in time.

#include "audio_test_support.h"

#include "platform/audio/playback_timing.h"
#include "platform/audio/stream/edge_smoother.h"
#include "platform/audio/stream/play_stream.h"
#include "platform/audio/stream/streaming_wave_device.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace hollisk::audio {
namespace {

using testing::FakeOutput;
using testing::pullReady;
using testing::waitUntil;

// Both tests write a short stereo recording, open the device on a FakeOutput and collect its
// output through pullReady, which waits for the reader before each buffer. The first computes the
// expected samples from the decoded recording and compares them with what was sent on both sides
// of a change. The second looks for gaps where queued plays meet. Each sets its aids before the
// first play, so the opening buffers are already due to carry them.
constexpr int kRate = 8000;
constexpr int kChannels = 2;

std::int64_t frames(std::int64_t ms) { return msToFrames(ms, kRate); }

// Fields not named here keep the defaults of ListeningAids, so a test that wants the speech filter
// sets it afterwards.
ListeningAids aidsOf(int gainDb, ChannelChoice channel)
{
    ListeningAids aids;
    aids.gainDb = gainDb;
    aids.channel = channel;
    return aids;
}

TEST(AidedStream, AChangeMidPlayIsHeardOneBufferAheadCrossFadedAndThePlayKeepsItsTime)
{
    struct Case {
        ListeningAids before;
        ListeningAids after;
        // Counts the buffers already pulled when the aids change, which moves the splice to a
        // different place in each case.
        std::int64_t buffersBefore;
    };
    const Case cases[] = {
        {ListeningAids{}, aidsOf(12, ChannelChoice::Both), 10},
        {aidsOf(6, ChannelChoice::Both), aidsOf(6, ChannelChoice::Left), 4},
        {aidsOf(24, ChannelChoice::Right), ListeningAids{}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "after " << c.buffersBefore << " buffers");
        testing::TempDir dir;
        const std::string path = dir.file("quiet.wav");
        // Quiet enough for the gains to be exact.
        testing::writeRecording(
            path, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, kChannels, kRate}, 3 * kRate,
            [](std::int64_t frame, int channel) { return 0.04 * testing::busySignal(frame, channel); });
        // Expected values start from the decoded 16-bit samples, not from the signal, so the
        // file's own rounding cannot count as an error.
        const auto recording = testing::decodeRecording<std::int16_t>(path);
        FakeOutput output;
        const auto device = openStreamingWaveDevice(path, output.factory());
        std::atomic<int> ended{0};
        device->setPlayEndedHandler([&] { ++ended; });
        const auto pull = [&](std::int64_t buffers) { return pullReady<std::int16_t>(*device, output, buffers); };

        device->setListeningAids(c.before);
        device->play(100, 2100);
        std::vector<std::int16_t> sent = pull(c.buffersBefore);
        // At least eight buffers have been read before the aids change, so a change that had to
        // wait behind them would miss the splice.
        ASSERT_TRUE(waitUntil([&] { return device->hasReadAhead(8 * output.format().bufferFrames); }));
        device->setListeningAids(c.after);
        const std::int64_t buffer = output.format().bufferFrames;
        EXPECT_LE(buffer, frames(50)) << "heard within 50 ms of the output";
        // One more buffer is still due with the old setting: after 10 pulls the eleventh is old,
        // and the new setting starts at frame 11 * buffer.
        const std::int64_t splice = (c.buffersBefore + 1) * buffer;
        const std::int64_t length = frames(2000);
        // Pulling four buffers past the end gives the silence check below something to look at.
        while (static_cast<std::int64_t>(sent.size()) / kChannels < length + 4 * buffer) {
            const auto one = pull(1);
            sent.insert(sent.end(), one.begin(), one.end());
        }

        // What each setting makes of the recording's frame, sample by sample.
        const auto made = [&](const ListeningAids& aids, std::int64_t frame, int channel) {
            // Left or Right feeds both output channels from that one side; otherwise each channel
            // keeps its own.
            int from = channel;
            if (aids.channel == ChannelChoice::Left)
                from = 0;
            if (aids.channel == ChannelChoice::Right)
                from = 1;
            // The play starts at 100 ms, so output frame 0 is recording frame 800.
            const double value = recording[static_cast<std::size_t>((frames(100) + frame) * kChannels + from)];
            return EdgeSmoother<std::int16_t>::toSample(value * aids.gainFactor());
        };
        const std::int64_t fade = frames(kSpeedCrossFadeMs);
        const std::int64_t window = edgeWindowFrames(kRate);
        std::int64_t wrong = 0;
        // The edge windows at the start and end of the play are skipped, as samples there may
        // differ from the plain recording.
        for (std::int64_t i = window; i < length - window; ++i) {
            for (int ch = 0; ch < kChannels; ++ch) {
                const std::int16_t got = sent[static_cast<std::size_t>(i * kChannels + ch)];
                const std::int16_t was = made(c.before, i, ch);
                const std::int16_t now = made(c.after, i, ch);
                if (i < splice) {
                    wrong += got != was;
                } else if (i < splice + fade) {
                    // A mix of two values lies between them, whichever is larger; the extra 1
                    // allows for rounding.
                    wrong += got < std::min(was, now) - 1 || got > std::max(was, now) + 1;
                } else {
                    wrong += got != now;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "samples off the old setting before the splice, the new one after it";
        EXPECT_TRUE(testing::isSilentFrom(sent, kChannels, length));
        EXPECT_EQ(device->positionMs(), 2100);
        EXPECT_TRUE(waitUntil([&] { return ended.load() >= 1; }));
        EXPECT_EQ(ended.load(), 1) << "one play, one end: the change tells none";
    }
}

TEST(AidedStream, PlaysBackToBackWithEveryAidJoinWithNoSilence)
{
    testing::TempDir dir;
    const std::string path = dir.file("busy.wav");
    testing::writeRecording(path, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, kChannels, kRate}, 3 * kRate, testing::busySignal);
    FakeOutput output;
    const auto device = openStreamingWaveDevice(path, output.factory());
    ListeningAids every = aidsOf(9, ChannelChoice::Left);
    every.speechFilter = true;
    device->setListeningAids(every);
    device->setSpeed(80);
    device->play(0, 500);
    device->play(500, 1000);
    device->play(200, 700);
    // Each play covers 500 ms, or 4000 recording frames before stretching. The third jumps back to
    // 200 ms, so one join is between places that do not adjoin in the recording.
    const std::int64_t length = 3 * stretchedFrames(frames(500), 80);
    // The division rounds down, so the 3 added leaves more than two whole buffers after the end
    // for the silence check.
    const auto sent = pullReady<std::int16_t>(*device, output, length / output.format().bufferFrames + 3);
    // No run of silence longer than a few frames before the end.
    std::int64_t run = 0;
    std::int64_t longest = 0;
    for (std::int64_t i = 0; i < length - edgeWindowFrames(kRate); ++i) {
        // The left channel alone is enough, since ChannelChoice::Left is set. A wave may touch
        // zero in passing, so runs of one or two zeros are accepted and three fail.
        run = sent[static_cast<std::size_t>(i * kChannels)] == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LT(longest, 3);
    EXPECT_TRUE(testing::isSilentFrom(sent, kChannels, length));
}

} // namespace
} // namespace hollisk::audio
