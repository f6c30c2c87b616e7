// Which plays the device hands to its output to go right after a stop's
// fade: only the first play after a stop whose drop the output made.

#include "audio_test_support.h"

#include "platform/audio/stream/streaming_wave_device.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hollisk::audio {
namespace {

using testing::FakeOutput;

// Runs scripted sequences of plays, stops and pulls on a streaming device and compares how many
// plays came through queueAfterDrop() with the number each script expects. A counting wrapper sits
// between the device and the fake output and forwards each call, so the device behaves as it would
// with the fake alone. Each script gets its own fake, counter and device, so no state carries
// over.
constexpr int kRate = 8000;

// The fake's output, counting the plays queued through queueAfterDrop().
class AfterDropCounter final : public AudioOutput {
public:
    AfterDropCounter(std::unique_ptr<AudioOutput> output, int& queuedAfterDrop)
        : output_(std::move(output)), queuedAfterDrop_(queuedAfterDrop)
    {
    }

    void open(const OutputFormat& format, PullCallback pull) override { output_->open(format, std::move(pull)); }
    void start() override { output_->start(); }
    void pause() override { output_->pause(); }
    void close() override { output_->close(); }
    bool isLost() const override { return output_->isLost(); }
    std::string lostReason() const override { return output_->lostReason(); }
    std::optional<UnplayedDrop> dropUnplayed() override { return output_->dropUnplayed(); }
    void queueAfterDrop(const std::function<void()>& queue) override
    {
        // Counts the call itself, before the output has done anything with it. The forward below
        // is still needed: the wrapper never runs the callback, so without it the play would be
        // lost.
        ++queuedAfterDrop_;
        output_->queueAfterDrop(queue);
    }

private:
    std::unique_ptr<AudioOutput> output_;
    // Owned by the test loop, which must keep it alive as long as the device that holds this
    // output.
    int& queuedAfterDrop_;
};

enum class Step { Play, Stop, Pull };

struct Case {
    const char* what;
    bool outputDrops;
    std::vector<Step> steps;
    int queuedAfterDrop;
};

TEST(StepAfterStop, OnlyThePlayRightAfterADropGoesAfterTheFade)
{
    using enum Step;
    // In "two steps" the first play follows no stop, while the second and third each follow one,
    // which gives 2. A repeated stop adds nothing: Stop, Stop, Play still gives 1.
    const Case cases[] = {
        {"a step during a run", true, {Play, Pull, Stop, Play}, 1},
        {"a step, then the run goes on", true, {Play, Pull, Stop, Play, Pull, Play}, 1},
        {"two steps", true, {Play, Pull, Stop, Play, Pull, Stop, Play}, 2},
        {"two stops before the play", true, {Play, Pull, Stop, Stop, Play}, 1},
        {"an output that cannot drop", false, {Play, Pull, Stop, Play}, 0},
        {"a stop before the output opened", true, {Stop, Play}, 0},
        {"plays chained with no stop", true, {Play, Pull, Play, Play}, 0},
    };
    testing::TempDir dir;
    const std::string path = dir.file("busy.wav");
    // Three seconds cover the longest script: three plays of 500 ms end at 1500 ms.
    testing::writeRecording(path, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate}, 3 * kRate, testing::busySignal);
    for (const Case& c : cases) {
        FakeOutput fake;
        if (c.outputDrops)
            fake.dropUnplayedFrames();
        int queuedAfterDrop = 0;
        // The lambda runs when the device opens its output, at the first play, so a stop before
        // that has no output to ask for a drop.
        auto device = openStreamingWaveDevice(
            path, [&] { return std::make_unique<AfterDropCounter>(fake.factory()(), queuedAfterDrop); });
        std::int64_t fromMs = 0;
        for (const Step step : c.steps) {
            switch (step) {
            case Play:
                device->play(fromMs, fromMs + 500);
                // Each play starts where the last one ended, even across a stop: 0 to 500, then
                // 500 to 1000.
                fromMs += 500;
                break;
            case Stop:
                device->stop();
                break;
            case Pull:
                testing::pullReady<std::int16_t>(*device, fake, 3);
                break;
            }
        }
        EXPECT_EQ(queuedAfterDrop, c.queuedAfterDrop) << c.what;
        // Queued all the same: the last play sounds.
        const std::vector<std::int16_t> sent = testing::pullReady<std::int16_t>(*device, fake, 3);
        EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](std::int16_t s) { return s != 0; })) << c.what;
    }
}

} // namespace
} // namespace hollisk::audio
