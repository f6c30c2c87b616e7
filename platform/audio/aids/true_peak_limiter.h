#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hollisk::audio {

// Keeps raised sound below full scale without touching what is not near
// it. Each frame's true peak (its samples, and three points between it and
// the next one, interpolated as a 4x oversampled signal would have them)
// sets the most gain it may have; the gain applied is never above that,
// falls to it over a look-ahead of 5 ms before the peak and rises back at
// 60 dB a second after it. Where no peak comes within reach of the ceiling
// the gain is exactly 1: the frames pass unchanged.
//
// Streaming, interleaved: each frame comes out latency() frames after it
// went in.
class TruePeakLimiter {
public:
    // The highest true peak let out: 1 dB below full scale.
    static constexpr double Ceiling = 0.8912509381337456;

    TruePeakLimiter(int sampleRate, int channels);

    std::size_t latency() const noexcept { return lookAhead_ + kHalfTaps; }

    // Back to rest: no frames held, gain 1.
    void reset() noexcept;

    // Takes `frames` frames in and gives as many out, in place.
    void process(double* samples, std::size_t frames) noexcept;

private:
    // Taps on each side of the point interpolated.
    static constexpr std::size_t kHalfTaps = 8;
    static constexpr std::size_t kPhases = 3; // points between two frames
    // Frames judged together for whether any peak can reach the ceiling.
    static constexpr std::size_t kGroupFrames = 2 * kHalfTaps;

    void delayOnly(double* samples, std::size_t frames) noexcept;
    double truePeak(std::uint64_t frame) const noexcept;
    double& held(std::uint64_t frame, std::size_t channel) noexcept;
    double held(std::uint64_t frame, std::size_t channel) const noexcept;

    const std::size_t channels_;
    const std::size_t lookAhead_;
    const double releasePerFrame_;
    std::array<std::array<double, 2 * kHalfTaps>, kPhases> taps_{};
    double tapsSumBound_ = 1.0; // the most an interpolated point can exceed its neighbours by

    std::vector<double> history_; // the input, a power of two frames long
    std::uint64_t historyMask_ = 0;
    std::uint64_t in_ = 0; // frames taken in
    double peakBefore_ = 0.0; // the largest sample of the last group (or call) before

    double envelope_ = 1.0; // the allowed gain with its release
    // The sliding minimum of the envelope over the look-ahead (a queue of
    // rising values with their frames), and the sliding mean of that minimum.
    std::vector<std::uint64_t> minFrames_;
    std::vector<double> minValues_;
    std::size_t minHead_ = 0;
    std::size_t minCount_ = 0;
    std::vector<double> window_; // the minimum over the last lookAhead_ + 1 frames
    std::size_t windowAt_ = 0;
    double windowSum_ = 0.0;
    std::size_t windowBelowOne_ = 0;
};

} // namespace hollisk::audio
