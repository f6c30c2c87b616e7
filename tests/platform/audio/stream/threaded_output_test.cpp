// The device's three threads against an output that pulls on a thread of its
// own, as fast as it can, while the test drives plays, stops, releases and a
// lost output from its own thread. Built to run under ThreadSanitizer too.

#include "audio_test_support.h"

#include "platform/audio/playback_timing.h"
#include "platform/audio/stream/streaming_wave_device.h"
#include "platform/audio/wave_audio_device.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <string>

namespace hollisk::audio {
namespace {

using testing::FakeOutput;
using testing::waitUntil;

constexpr int kRate = 8000;

class ThreadedOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = dir_.file("tone.wav");
        testing::writeRecording(path_, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kRate}, 2 * kRate,
                                [](std::int64_t frame, int channel) {
                                    return 0.5 * std::sin(static_cast<double>(frame) * (0.02 + 0.01 * channel));
                                });
        device_ = openStreamingWaveDevice(path_, output_.factory());
        device_->setPlayEndedHandler([this] { ++ended_; });
    }

    // Until the device reads stopped; false if it never does.
    bool waitForEnd()
    {
        return waitUntil([this] { return !device_->isPlaying(); });
    }

    testing::TempDir dir_;
    std::string path_;
    FakeOutput output_{FakeOutput::Puller::OwnThread};
    std::unique_ptr<StreamingWaveDevice> device_;
    std::atomic<int> ended_{0};
};

TEST_F(ThreadedOutputTest, PlaysStopsAndReleasesWhileTheOutputPullsOnItsOwnThread)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::int64_t from = 50 * round;
        device_->play(from, from + 120);
        device_->play(from + 500, from + 560);
        if (round % 3 == 1) {
            device_->stop();
        }
        ASSERT_TRUE(waitForEnd()) << "a play never ended";
        if (round % 4 == 3) {
            // Released once the look-ahead has sounded too; the next play reopens it.
            ASSERT_TRUE(waitUntil([this] {
                device_->releaseOutput();
                return !output_.isOpen();
            })) << "the output was never released";
        }
    }
    EXPECT_GT(output_.pulls(), 0u);
    EXPECT_TRUE(waitUntil([this] { return ended_.load() > 0; })) << "the handler was never called";
}

TEST_F(ThreadedOutputTest, ALostOutputEndsThePlayAndTheNextButOnePlayOpensAFreshOne)
{
    device_->play(0, 1900);
    ASSERT_TRUE(waitUntil([this] { return output_.pulls() > 2; }));
    output_.lose();
    EXPECT_FALSE(device_->isPlaying());
    EXPECT_THROW(device_->play(100, 300), AudioError);
    device_->play(100, 300);
    EXPECT_EQ(output_.opens(), 2);
    ASSERT_TRUE(waitForEnd()) << "the play on the fresh output never ended";
    EXPECT_TRUE(waitUntil([this] { return device_->positionMs() == 300; })) << device_->positionMs();
}

TEST_F(ThreadedOutputTest, DestroyingTheDeviceWhileTheOutputPullsStopsEveryThread)
{
    device_->play(0, 1900);
    device_->play(0, 1900);
    ASSERT_TRUE(waitUntil([this] { return output_.pulls() > 2; }));
    device_.reset();
    EXPECT_FALSE(output_.isOpen()) << "the output outlived its device";
}

} // namespace
} // namespace hollisk::audio
