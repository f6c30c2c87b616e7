#include "platform/audio/stream/stretched_play.h"

#include "platform/audio/readers/sample_conversion.h"
#include "platform/audio/wave_audio_device.h"

#include <algorithm>
#include <utility>

namespace hollisk::audio {
template <typename Sample>
StretchedPlay<Sample>::StretchedPlay(TimeStretcherFactory makeStretcher, int sampleRate, int channels,
                                     FrameSource source)
    : makeStretcher_(std::move(makeStretcher)),
      sampleRate_(sampleRate),
      channels_(static_cast<std::size_t>(channels)),
      source_(std::move(source))
{
}

template <typename Sample> void StretchedPlay<Sample>::prepareStretcher()
{
    if (stretcher_) {
        return;
    }
    std::unique_ptr<TimeStretcher> stretcher = makeStretcher_();
    stretcher->configure(sampleRate_, static_cast<int>(channels_));
    stretcher_ = std::move(stretcher);
    const std::size_t block = static_cast<std::size_t>(kBlockFrames) * channels_;
    samples_.resize(block);
    input_.resize(block);
    output_.resize(block);
}

template <typename Sample> void StretchedPlay<Sample>::begin(std::int64_t start, std::int64_t end, int speedPercent)
{
    if (speedPercent <= 0) {
        throw AudioError("The speed must be above zero.");
    }
    start_ = start;
    frames_ = std::max<std::int64_t>(end - start, 0);
    speedPercent_ = speedPercent;
    outputFrames_ = stretchedFrames(frames_, speedPercent);
    produced_ = 0;
    fed_ = 0;
    if (speedPercent == kNormalSpeedPercent || frames_ == 0) {
        return;
    }
    prepareStretcher();
    stretcher_->reset();
    stretcher_->setSpeed(static_cast<double>(speedPercent) / kNormalSpeedPercent);
}

template <typename Sample> std::int64_t StretchedPlay<Sample>::render(Sample* destination, std::int64_t maxFrames)
{
    const std::int64_t wanted =
        std::clamp<std::int64_t>(outputFrames_ - produced_, 0, std::max<std::int64_t>(maxFrames, 0));
    if (speedPercent_ == kNormalSpeedPercent) {
        if (wanted > 0) {
            source_(destination, start_ + produced_, wanted);
            produced_ += wanted;
        }
        return wanted;
    }

    // A stretcher that never answers (it always does, given input) must not
    // hold the reader: past this much input the rest of the play is silence.
    const std::int64_t feedLimit = 2 * (frames_ + outputFrames_) + 4 * static_cast<std::int64_t>(sampleRate_);
    std::int64_t done = 0;
    while (done < wanted) {
        Sample* out = destination + static_cast<std::size_t>(done) * channels_;
        const auto ask = static_cast<std::size_t>(std::min(wanted - done, kBlockFrames));
        const std::size_t got = stretcher_->receiveFrames(output_.data(), ask);
        if (got > 0) {
            std::transform(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(got * channels_), out,
                           convertSample<Sample, float>);
            done += static_cast<std::int64_t>(got);
        } else if (fed_ < feedLimit) {
            feedBlock();
        } else {
            std::fill(out, destination + static_cast<std::size_t>(wanted) * channels_, Sample{});
            done = wanted;
        }
    }
    produced_ += done;
    return done;
}

// Hands the stretcher the next block of the play and, past its end, of the
// play mirrored back and forth: index i of the fed sequence is frame i for i
// below the play's length n, and then runs n-1 down to 0 and 0 up to n-1
// again, so a play shorter than the stretcher's window still fills it.
template <typename Sample> void StretchedPlay<Sample>::feedBlock()
{
    std::int64_t filled = 0;
    while (filled < kBlockFrames) {
        Sample* out = samples_.data() + static_cast<std::size_t>(filled) * channels_;
        const std::int64_t phase = fed_ % (2 * frames_);
        std::int64_t run = 0;
        if (phase < frames_) {
            run = std::min(kBlockFrames - filled, frames_ - phase);
            source_(out, start_ + phase, run);
        } else {
            run = std::min(kBlockFrames - filled, 2 * frames_ - phase);
            readBackwards(out, start_ + (2 * frames_ - 1 - phase), run);
        }
        filled += run;
        fed_ += run;
    }
    std::transform(samples_.begin(), samples_.end(), input_.begin(), convertSample<float, Sample>);
    stretcher_->putFrames(input_.data(), static_cast<std::size_t>(kBlockFrames));
}

// Frames lastFrame, lastFrame - 1, ... in that order.
template <typename Sample>
void StretchedPlay<Sample>::readBackwards(Sample* destination, std::int64_t lastFrame, std::int64_t frames)
{
    source_(destination, lastFrame - frames + 1, frames);
    for (std::int64_t low = 0, high = frames - 1; low < high; ++low, --high) {
        std::swap_ranges(destination + static_cast<std::size_t>(low) * channels_,
                         destination + static_cast<std::size_t>(low + 1) * channels_,
                         destination + static_cast<std::size_t>(high) * channels_);
    }
}

template class StretchedPlay<std::int16_t>;
template class StretchedPlay<std::int32_t>;
template class StretchedPlay<float>;

} // namespace hollisk::audio
