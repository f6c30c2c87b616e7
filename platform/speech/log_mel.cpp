/*
 * Turns audio samples into normalised log-mel features. The constructor prepares what every call
 * shares: the triangular filters, the window and an FFTW plan. compute() only reads these and
 * keeps its working buffers local, which is what lets threads share one object. It takes the
 * frames one by one through window, transform, filters and logarithm, then goes over the whole
 * result again, because the floor depends on the greatest value of all frames.
 */
#include "platform/speech/log_mel.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace hollisk::speech {

namespace {

// A real signal of 400 points has 201 distinct frequency bins, from 0 to 8000 Hz in steps of 40
// Hz.
constexpr std::size_t kBins = LogMelSpectrogram::kFftSize / 2 + 1;

// The Slaney mel scale: linear to 1 kHz, logarithmic above.
constexpr double kLinearStep = 200.0 / 3.0; // Hz per mel below 1 kHz
constexpr double kBreakHz = 1000.0;
// 1000 Hz is mel 15, where the linear and the logarithmic part meet.
constexpr double kBreakMel = kBreakHz / kLinearStep;
// 27 mels above the break multiply the frequency by 6.4, so mel 42 is 6400 Hz.
const double kLogStep = std::log(6.4) / 27.0;

double hzToMel(double hz) { return hz < kBreakHz ? hz / kLinearStep : kBreakMel + std::log(hz / kBreakHz) / kLogStep; }

double melToHz(double mel)
{
    return mel < kBreakMel ? mel * kLinearStep : kBreakHz * std::exp(kLogStep * (mel - kBreakMel));
}

// FFTW's planner is not thread-safe; executing a plan is.
std::mutex& plannerLock()
{
    // One lock for the whole process, since the planner's state is shared by all instances. A
    // local static is initialised once even when threads race to it.
    static std::mutex lock;
    return lock;
}

// Index into a signal of `length` samples, reflected at both ends (the
// edge sample itself is not repeated).
std::size_t reflect(std::ptrdiff_t index, std::ptrdiff_t length)
{
    // With a length of 320, index -200 reads sample 200 and index 320 reads sample 318.
    if (index < 0) {
        index = -index;
    }
    if (index >= length) {
        index = 2 * (length - 1) - index;
    }
    return static_cast<std::size_t>(index);
}

} // namespace

struct LogMelSpectrogram::Fft {
    fftw_plan plan = nullptr;
};

LogMelSpectrogram::LogMelSpectrogram(int melBins) : melBins_(melBins), fft_(std::make_unique<Fft>())
{
    if (melBins < 1) {
        throw std::invalid_argument("a mel filter bank needs at least one filter");
    }
    const auto bins = static_cast<std::size_t>(melBins);
    // Triangles between neighbouring mel points, evenly spaced in mel from 0
    // to the Nyquist frequency, each scaled to unit area (Slaney's norm).
    std::vector<double> points(bins + 2);
    // Filter m rises from points[m] to its peak at points[m + 1] and falls to points[m + 2], hence
    // two more points than filters.
    const double top = hzToMel(kSampleRate / 2.0);
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i] = melToHz(top * static_cast<double>(i) / static_cast<double>(bins + 1));
    }
    filters_.assign(bins * kBins, 0.0);
    // An impossible range, first at the end and last at 0, so that the first bin with weight sets
    // both bounds.
    filterFirst_.assign(bins, kBins);
    filterLast_.assign(bins, 0);
    for (std::size_t m = 0; m < bins; ++m) {
        // A triangle of unit area has the height 2 / base: a base of 80 Hz peaks at 0.025.
        const double area = 2.0 / (points[m + 2] - points[m]);
        for (std::size_t k = 0; k < kBins; ++k) {
            const double hz = static_cast<double>(k) * (kSampleRate / 2.0) / static_cast<double>(kBins - 1);
            const double rising = (hz - points[m]) / (points[m + 1] - points[m]);
            const double falling = (points[m + 2] - hz) / (points[m + 2] - points[m + 1]);
            // The lower of the two slopes is the triangle; outside its base one of them is
            // negative and the weight becomes 0.
            const double weight = std::max(0.0, std::min(rising, falling)) * area;
            filters_[m * kBins + k] = weight;
            if (weight > 0) {
                filterFirst_[m] = std::min(filterFirst_[m], k);
                filterLast_[m] = k + 1;
            }
        }
        // A filter so narrow that it falls between two bins ends with the range [0, 0), and
        // compute() then sums nothing for it.
        filterFirst_[m] = std::min(filterFirst_[m], filterLast_[m]);
    }

    window_.resize(kFftSize);
    for (std::size_t n = 0; n < window_.size(); ++n) {
        // Dividing by kFftSize and not by one less makes the window periodic: it is 0 at n = 0 and
        // 1 at n = 200, and the next 0 would fall at n = 400.
        window_[n] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / kFftSize);
    }

    std::vector<double> input(kFftSize);
    std::vector<fftw_complex> output(kBins);
    const std::lock_guard lock(plannerLock());
    // These two buffers serve only for planning. compute() runs the plan on its own vectors, whose
    // alignment may differ, so FFTW_UNALIGNED has to stay.
    fft_->plan = fftw_plan_dft_r2c_1d(kFftSize, input.data(), output.data(), FFTW_ESTIMATE | FFTW_UNALIGNED);
    if (fft_->plan == nullptr) {
        throw std::runtime_error("FFTW could not plan the mel front end's transform");
    }
}

LogMelSpectrogram::~LogMelSpectrogram()
{
    const std::lock_guard lock(plannerLock());
    fftw_destroy_plan(fft_->plan);
}

std::vector<float> LogMelSpectrogram::compute(std::span<const float> samples, std::size_t frames) const
{
    // A frame reaches back 200 samples from its centre. One frame covers only 160, too few for a
    // single reflection; two cover 320.
    if (frames < 2) {
        throw std::invalid_argument("a log-mel spectrogram needs at least two frames");
    }
    const auto bins = static_cast<std::size_t>(melBins_);
    const std::size_t length = frames * kHop;
    const auto signalLength = static_cast<std::ptrdiff_t>(length);
    const auto sample = [&](std::size_t index) { return index < samples.size() ? double{samples[index]} : 0.0; };

    std::vector<float> result(bins * frames);
    std::vector<double> frame(kFftSize);
    std::vector<fftw_complex> spectrum(kBins);
    std::vector<double> power(kBins);
    double greatest = -std::numeric_limits<double>::infinity();
    for (std::size_t t = 0; t < frames; ++t) {
        // Frame 0 starts at -200, so its centre lies on sample 0.
        const auto start = static_cast<std::ptrdiff_t>(t * kHop) - kFftSize / 2;
        for (std::size_t n = 0; n < kFftSize; ++n) {
            frame[n] = sample(reflect(start + static_cast<std::ptrdiff_t>(n), signalLength)) * window_[n];
        }
        fftw_execute_dft_r2c(fft_->plan, frame.data(), spectrum.data());
        for (std::size_t k = 0; k < kBins; ++k) {
            power[k] = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
        }
        for (std::size_t m = 0; m < bins; ++m) {
            double energy = 0;
            for (std::size_t k = filterFirst_[m]; k < filterLast_[m]; ++k) {
                energy += filters_[m * kBins + k] * power[k];
            }
            // Keeps the logarithm finite in silence. If all is silent, each value is -10, the
            // floor is -18 and the result is -1.5 throughout.
            const double value = std::log10(std::max(energy, 1e-10));
            greatest = std::max(greatest, value);
            result[m * frames + t] = static_cast<float>(value);
        }
    }
    // The results therefore span at most 2: a greatest value of 1 gives a floor of -7, and the
    // output runs from -0.75 to 1.25.
    const auto floor = static_cast<float>(greatest - 8.0);
    for (float& value : result) {
        value = (std::max(value, floor) + 4.0f) / 4.0f;
    }
    return result;
}

} // namespace hollisk::speech
