/*
 * Delivers a recording as one channel of samples at the speech rate, a block at a time. read
 * copies out of ready_ and calls refill when that runs dry; refill decodes, averages the channels
 * and, where the rates differ, passes the result through soxr. Two flags keep the end apart:
 * ended_ means the reader has no more frames, drained_ that the resampler has nothing left either.
 */
#include "platform/speech/recording_audio.h"

#include "platform/audio/readers/recording.h"

#include <soxr.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace hollisk::speech {
namespace {

using audio::Recording;

Recording openRecording(const std::string& path)
{
    // Callers are promised std::runtime_error, so the reader's own error type stops here and only
    // its sentence goes on.
    try {
        return Recording::open(path);
    } catch (const audio::AudioError& error) {
        throw std::runtime_error(error.what());
    }
}

class ResampledRecording : public SpeechAudio {
public:
    explicit ResampledRecording(Recording recording) : recording_(std::move(recording))
    {
        const auto& info = recording_.info();
        rate_ = info.sampleRate;
        channels_ = info.channels;
        if (rate_ != SpeechSampleRate) {
            soxr_error_t error = nullptr;
            const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
            // One channel is enough because refill mixes before it resamples. When the rates
            // already agree resampler_ stays null, which refill takes as the sign to pass samples
            // straight through.
            resampler_ = soxr_create(rate_, SpeechSampleRate, 1, &error, &io, &quality, nullptr);
            if (error != nullptr)
                throw std::runtime_error(std::string("The recording cannot be resampled: ") + error + ".");
        }
    }
    ~ResampledRecording() override
    {
        if (resampler_ != nullptr)
            soxr_delete(resampler_);
    }
    // The object owns a raw soxr handle, and a copy would delete it a second time.
    ResampledRecording(const ResampledRecording&) = delete;
    ResampledRecording& operator=(const ResampledRecording&) = delete;

    std::int64_t expectedSamples() const override
    {
        // Multiplying before dividing keeps the precision: 441000 frames at 44100 Hz give 160000
        // samples at 16 kHz. The result rounds down, and the max avoids a division by zero.
        return recording_.info().frames * SpeechSampleRate / std::max(1, rate_);
    }

    std::size_t read(std::span<float> destination) override
    {
        std::size_t written = 0;
        // A refill may yield nothing while the resampler is still filling its delay, so the loop
        // goes on until the request is met or drained_ is set. A short count therefore means the
        // end of the recording.
        while (written < destination.size()) {
            if (pending_ < ready_.size()) {
                const std::size_t count = std::min(ready_.size() - pending_, destination.size() - written);
                std::copy_n(ready_.begin() + static_cast<std::ptrdiff_t>(pending_), count,
                            destination.begin() + static_cast<std::ptrdiff_t>(written));
                pending_ += count;
                written += count;
                continue;
            }
            if (drained_)
                break;
            refill();
        }
        return written;
    }

private:
    // Decodes the next block of frames, mixes them to one channel and
    // resamples them into ready_.
    void refill()
    {
        constexpr std::int64_t BlockFrames = 16384;
        interleaved_.resize(static_cast<std::size_t>(BlockFrames * channels_));
        // Once the reader has ended it is not asked again; later refills only flush the resampler.
        const std::int64_t frames = ended_ ? 0 : recording_.read(interleaved_.data(), BlockFrames);
        if (frames <= 0)
            ended_ = true;
        mono_.resize(static_cast<std::size_t>(std::max<std::int64_t>(frames, 0)));
        for (std::size_t frame = 0; frame < mono_.size(); ++frame) {
            float sum = 0;
            for (int channel = 0; channel < channels_; ++channel)
                sum += interleaved_[frame * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(channel)];
            // The mean rather than the sum, so that mixing cannot push samples beyond the range of
            // the loudest channel.
            mono_[frame] = sum / static_cast<float>(channels_);
        }
        pending_ = 0;
        if (resampler_ == nullptr) {
            ready_ = mono_;
            drained_ = ended_;
            return;
        }
        // Room for the block at the new rate, plus a margin for samples held back from earlier
        // blocks: 16384 frames at 48000 Hz need 5461 places and get 6485.
        ready_.resize(mono_.size() * SpeechSampleRate / static_cast<std::size_t>(rate_) + 1024);
        std::size_t used = 0, made = 0;
        // No input at the end: the resampler gives out what it holds.
        const soxr_error_t error = soxr_process(resampler_, ended_ ? nullptr : mono_.data(), mono_.size(), &used,
                                                ready_.data(), ready_.size(), &made);
        if (error != nullptr)
            throw std::runtime_error(std::string("The recording cannot be resampled: ") + error + ".");
        ready_.resize(made);
        // The flush can take several calls, so only one that yields nothing marks the end.
        if (ended_ && made == 0)
            drained_ = true;
    }

    Recording recording_;
    int rate_ = 0;
    int channels_ = 1;
    soxr_t resampler_ = nullptr;
    std::vector<float> interleaved_;
    std::vector<float> mono_;
    std::vector<float> ready_;
    std::size_t pending_ = 0;
    bool ended_ = false;
    bool drained_ = false;
};

} // namespace

std::unique_ptr<SpeechAudio> openRecordingAudio(const std::string& path)
{
    return std::make_unique<ResampledRecording>(openRecording(path));
}

} // namespace hollisk::speech
