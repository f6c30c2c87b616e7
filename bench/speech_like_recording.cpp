/*
 * Synthesises a repeatable test signal, measures its steepest step and saves it as a WAV file.
 * Samples are interleaved by frame, and both the generator and the step search index them by that
 * layout.
 */
#include "bench/speech_like_recording.h"

#include "tests/support/wav_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>

namespace hollisk::bench {

SpeechLikeRecording MakeSpeechLikeRecording(double seconds, int sampleRate, int channels)
{
    SpeechLikeRecording recording;
    recording.sampleRate = sampleRate;
    recording.channels = channels;
    const auto frames = static_cast<std::int64_t>(seconds * sampleRate);
    recording.samples.resize(static_cast<std::size_t>(frames * channels));
    // A fixed seed, so equal arguments give equal samples on one standard library.
    std::mt19937 random(1234);
    std::normal_distribution<double> noise(0.0, 300.0);
    const double partials[] = {140.0, 290.0, 610.0, 1270.0, 2450.0};
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // About four syllables a second.
        const double envelope = 0.55 + 0.45 * std::sin(2 * std::numbers::pi * 4.1 * t);
        for (int c = 0; c < channels; ++c) {
            double value = 0;
            // Partial k has amplitude 1 / (k + 1), and adding c to the phase makes the channels
            // differ.
            for (std::size_t k = 0; k < std::size(partials); ++k)
                value += std::sin(2 * std::numbers::pi * partials[k] * t + static_cast<double>(k) + c) /
                    static_cast<double>(k + 1);
            // The partials sum to at most about 2.28 and the envelope to 1, so the tone stays
            // below 20600; the clamp guards against extreme noise.
            value = 9000.0 * envelope * value + noise(random);
            recording.samples[static_cast<std::size_t>(i * channels + c)] =
                static_cast<std::int16_t>(std::lround(std::clamp(value, -32767.0, 32767.0)));
        }
    }
    return recording;
}

int SpeechLikeRecording::largestStep() const
{
    int largest = 0;
    // Starts at the second frame, so the sample one frame back exists: in stereo, index 2 is
    // compared with 0. Fewer than two frames give 0.
    for (std::size_t i = static_cast<std::size_t>(channels); i < samples.size(); ++i)
        largest = std::max(largest, std::abs(samples[i] - samples[i - static_cast<std::size_t>(channels)]));
    return largest;
}

void WriteWav(const SpeechLikeRecording& recording, const std::string& path)
{
    testing::WriteWav16(path, recording.channels, recording.sampleRate, recording.samples);
}

} // namespace hollisk::bench
