#include "platform/audio/aids/true_peak_limiter.h"

#include "platform/audio/readers/frame_time.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace hollisk::audio {
namespace {

constexpr std::int64_t kLimiterLookAheadMs = 5;
constexpr double kReleaseDbPerSecond = 60.0;

double windowedSinc(double t, double halfWidth)
{
    if (std::abs(t) >= halfWidth) {
        return 0.0;
    }
    const double window = 0.5 * (1.0 + std::cos(std::numbers::pi * t / halfWidth));
    if (t == 0.0) {
        return window;
    }
    return std::sin(std::numbers::pi * t) / (std::numbers::pi * t) * window;
}

} // namespace

TruePeakLimiter::TruePeakLimiter(int sampleRate, int channels)
    : channels_(static_cast<std::size_t>(std::max(channels, 1))),
      lookAhead_(static_cast<std::size_t>(std::max<std::int64_t>(msToFrames(kLimiterLookAheadMs, sampleRate), 1))),
      releasePerFrame_(std::pow(10.0, kReleaseDbPerSecond / 20.0 / static_cast<double>(std::max(sampleRate, 1)))),
      minFrames_(lookAhead_ + 1),
      minValues_(lookAhead_ + 1),
      window_(lookAhead_ + 1)
{
    for (std::size_t phase = 0; phase < kPhases; ++phase) {
        const double offset = static_cast<double>(phase + 1) / static_cast<double>(kPhases + 1);
        double sum = 0.0;
        for (std::size_t k = 0; k < 2 * kHalfTaps; ++k) {
            const double frameOffset = static_cast<double>(k) - static_cast<double>(kHalfTaps) + 1.0;
            taps_[phase][k] = windowedSinc(offset - frameOffset, static_cast<double>(kHalfTaps));
            sum += taps_[phase][k];
        }
        double magnitude = 0.0;
        for (double& tap : taps_[phase]) {
            tap /= sum; // a steady level interpolates to itself
            magnitude += std::abs(tap);
        }
        tapsSumBound_ = std::max(tapsSumBound_, magnitude);
    }
    const std::size_t needed = std::max(lookAhead_ + kHalfTaps, 2 * kHalfTaps) + 1;
    std::size_t size = 1;
    while (size < needed) {
        size *= 2;
    }
    history_.assign(size * channels_, 0.0);
    historyMask_ = size - 1;
    reset();
}

void TruePeakLimiter::reset() noexcept
{
    std::fill(history_.begin(), history_.end(), 0.0);
    // As if silence had gone through already: every frame before the first
    // is held as zero, and the gain is 1 over the whole look-ahead.
    in_ = historyMask_ + 1;
    peakBefore_ = 0.0;
    envelope_ = 1.0;
    minHead_ = 0;
    minCount_ = 0;
    std::fill(window_.begin(), window_.end(), 1.0);
    windowAt_ = 0;
    windowSum_ = static_cast<double>(window_.size());
    windowBelowOne_ = 0;
}

double& TruePeakLimiter::held(std::uint64_t frame, std::size_t channel) noexcept
{
    return history_[static_cast<std::size_t>(frame & historyMask_) * channels_ + channel];
}

double TruePeakLimiter::held(std::uint64_t frame, std::size_t channel) const noexcept
{
    return history_[static_cast<std::size_t>(frame & historyMask_) * channels_ + channel];
}

double TruePeakLimiter::truePeak(std::uint64_t frame) const noexcept
{
    double peak = 0.0;
    const std::uint64_t first = frame - kHalfTaps + 1;
    for (std::size_t channel = 0; channel < channels_; ++channel) {
        peak = std::max(peak, std::abs(held(frame, channel)));
        for (const auto& taps : taps_) {
            double point = 0.0;
            for (std::size_t k = 0; k < taps.size(); ++k) {
                point += taps[k] * held(first + k, channel);
            }
            peak = std::max(peak, std::abs(point));
        }
    }
    return peak;
}

// At rest with nothing near the ceiling: the frames come out as they went
// in, one latency later, and the gain stays 1 throughout.
void TruePeakLimiter::delayOnly(double* samples, std::size_t frames) noexcept
{
    const std::uint64_t delay = latency();
    for (std::size_t f = 0; f < frames; ++f, ++in_) {
        double* frame = samples + f * channels_;
        for (std::size_t channel = 0; channel < channels_; ++channel) {
            held(in_, channel) = frame[channel];
            frame[channel] = held(in_ - delay, channel);
        }
    }
    // Every envelope value in the look-ahead is 1: one entry stands for them.
    minHead_ = 0;
    minCount_ = 1;
    minFrames_[0] = in_ - 1 - kHalfTaps;
    minValues_[0] = 1.0;
}

void TruePeakLimiter::process(double* samples, std::size_t frames) noexcept
{
    // Nothing in reach of the ceiling, even between samples: no peak to
    // measure. A frame's interpolation reaches 2 * kHalfTaps - 1 frames
    // back, into the group before its own at most.
    const auto peakOf = [this, samples](std::size_t from, std::size_t to) {
        double peak = 0.0;
        for (std::size_t i = from * channels_; i < to * channels_; ++i) {
            peak = std::max(peak, std::abs(samples[i]));
        }
        return peak;
    };
    const double peakNow = peakOf(0, frames);
    if (std::max(peakBefore_, peakNow) * tapsSumBound_ < Ceiling && envelope_ == 1.0 && windowBelowOne_ == 0) {
        delayOnly(samples, frames);
        peakBefore_ = peakNow;
        return;
    }
    bool quiet = false;

    const std::size_t windowLength = window_.size();
    for (std::size_t f = 0; f < frames; ++f, ++in_) {
        double* frame = samples + f * channels_;
        if (f % kGroupFrames == 0) {
            const std::size_t end = std::min(f + kGroupFrames, frames);
            const double groupPeak = peakOf(f, end);
            quiet = std::max(peakBefore_, groupPeak) * tapsSumBound_ < Ceiling;
            // A short last group leaves the one before in reach of the next call.
            peakBefore_ = end - f == kGroupFrames ? groupPeak : std::max(peakBefore_, groupPeak);
        }
        for (std::size_t channel = 0; channel < channels_; ++channel) {
            held(in_, channel) = frame[channel];
        }

        // The frame whose neighbours on both sides are all in now.
        const std::uint64_t measured = in_ - kHalfTaps;
        double allowed = 1.0;
        if (!quiet) {
            const double peak = truePeak(measured);
            allowed = peak > Ceiling ? Ceiling / peak : 1.0;
        }
        envelope_ = std::min(allowed, std::min(1.0, envelope_ * releasePerFrame_));

        // The least envelope over the look-ahead up to the measured frame.
        while (minCount_ > 0 && minFrames_[minHead_] + lookAhead_ < measured) {
            minHead_ = (minHead_ + 1) % windowLength;
            --minCount_;
        }
        while (minCount_ > 0 && minValues_[(minHead_ + minCount_ - 1) % windowLength] >= envelope_) {
            --minCount_;
        }
        minFrames_[(minHead_ + minCount_) % windowLength] = measured;
        minValues_[(minHead_ + minCount_) % windowLength] = envelope_;
        ++minCount_;
        const double least = minValues_[minHead_];

        // Its mean over the look-ahead is the gain of the frame that far
        // back: a ramp that reaches each peak's gain by the peak itself.
        const double leaving = window_[windowAt_];
        windowBelowOne_ -= leaving < 1.0 ? 1 : 0;
        windowSum_ += least - leaving;
        window_[windowAt_] = least;
        windowBelowOne_ += least < 1.0 ? 1 : 0;
        windowAt_ = (windowAt_ + 1) % windowLength;
        double gain = 1.0;
        if (windowBelowOne_ == 0) {
            windowSum_ = static_cast<double>(windowLength);
        } else {
            gain = std::min(windowSum_ / static_cast<double>(windowLength), 1.0);
        }

        const std::uint64_t out = measured - lookAhead_;
        for (std::size_t channel = 0; channel < channels_; ++channel) {
            frame[channel] = held(out, channel) * gain;
        }
    }
}

} // namespace hollisk::audio
