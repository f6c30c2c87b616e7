#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace hollisk::speech {

// Whisper's front end: 16 kHz mono samples to log-mel features, 100 frames
// a second, as the reference feature extractor makes them (a 400-point
// periodic Hann window every 160 samples, centred on its frame with the
// signal reflected at both ends; the power spectrum through Slaney-style
// mel filters up to 8 kHz; log10, floored 8 below the greatest value, then
// scaled as (x + 4) / 4).
//
// compute() may run on several threads at once.
class LogMelSpectrogram {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kFftSize = 400;
    static constexpr int kHop = 160;
    static constexpr std::size_t kWindowFrames = 3000; // one 30 s window
    static constexpr std::size_t kWindowSamples = kWindowFrames * kHop;

    explicit LogMelSpectrogram(int melBins);
    ~LogMelSpectrogram();
    LogMelSpectrogram(const LogMelSpectrogram&) = delete;
    LogMelSpectrogram& operator=(const LogMelSpectrogram&) = delete;

    int melBins() const noexcept { return melBins_; }

    // melBins rows of `frames` values, row by row, over the first
    // frames * kHop samples: those past the end of `samples` are silence,
    // those beyond are not used. The floor is 8 below the greatest value of
    // these frames. `frames` is at least 2.
    std::vector<float> compute(std::span<const float> samples, std::size_t frames = kWindowFrames) const;

    // The filter bank: melBins rows of kFftSize / 2 + 1 weights.
    const std::vector<double>& filters() const noexcept { return filters_; }

private:
    struct Fft;

    int melBins_;
    std::vector<double> filters_;
    // The bins each filter weighs, [first, last), so the product skips zeros.
    std::vector<std::size_t> filterFirst_;
    std::vector<std::size_t> filterLast_;
    std::vector<double> window_;
    std::unique_ptr<Fft> fft_;
};

} // namespace hollisk::speech
