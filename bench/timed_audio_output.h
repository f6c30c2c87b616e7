#pragma once

#include "platform/audio/output/audio_output.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace hollisk::bench {

// When the output's callback first ran, and when the first buffer holding a
// non-zero sample left it, on MonotonicNs(); 0 until then. Shared with
// whoever reads it.
struct FirstSound {
    std::atomic<std::int64_t> firstCallNs{0};
    std::atomic<std::int64_t> atNs{0};
};

// Passes everything to another output, and notes in FirstSound when the
// callback first hands it a buffer with sound in it: the moment the first
// frame of a play is on its way to the driver.
class TimedAudioOutput final : public audio::AudioOutput {
public:
    TimedAudioOutput(std::unique_ptr<audio::AudioOutput> output, std::shared_ptr<FirstSound> firstSound)
        : output_(std::move(output)), firstSound_(std::move(firstSound))
    {
    }

    void open(const audio::OutputFormat& format, PullCallback pull) override;
    void start() override { output_->start(); }
    void pause() override { output_->pause(); }
    void close() override { output_->close(); }
    std::optional<audio::UnplayedDrop> dropUnplayed() override { return output_->dropUnplayed(); }
    void queueAfterDrop(const std::function<void()>& queue) override { output_->queueAfterDrop(queue); }

private:
    std::unique_ptr<audio::AudioOutput> output_;
    std::shared_ptr<FirstSound> firstSound_;
};

} // namespace hollisk::bench
