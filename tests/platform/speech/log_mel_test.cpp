// The log-mel front end against the values transformers' feature extractor
// gives for the same signal (fixtures/log_mel_reference.json, written by
// make_reference.py), at 80 and 128 mel bins.
#include "platform/speech/log_mel.h"
#include "tests/platform/speech/speech_test_support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <numbers>

using hollisk::speech::LogMelSpectrogram;
using namespace hollisk::speech::testing;

namespace {

// The signal make_reference.py makes: two tones, a glide and noise from a
// 32-bit linear congruential generator.
std::vector<float> testSignal(std::size_t count)
{
    std::vector<float> values(count);
    // The fixture was computed from this very sequence, so the seed, the constants and the order
    // of the steps must stay as they are.
    std::uint32_t state = 12345;
    for (std::size_t n = 0; n < count; ++n) {
        // The unsigned 32-bit state wraps by itself, which is the generator's modulus. From the
        // seed the first state is 87628868.
        state = state * 1664525u + 1013904223u;
        // Dividing by 2^32 gives a value from 0 up to 1, shifted to be centred on zero; the first
        // one is about -0.48.
        const double noise = state / 4294967296.0 - 0.5;
        const double t = static_cast<double>(n) / 16000.0;
        // The glide's phase is 300t + 900t^2 turns, so its pitch is 300 + 1800t Hz: 7500 Hz after
        // four seconds, still under the 8000 Hz limit of 16 kHz audio.
        const double value = 0.4 * std::sin(2 * std::numbers::pi * 440.0 * t) +
            0.2 * std::sin(2 * std::numbers::pi * (300.0 + 900.0 * t) * t);
        values[n] = static_cast<float>(value + 0.05 * noise);
    }
    return values;
}

nlohmann::json reference()
{
    std::ifstream in(fixturePath("log_mel_reference.json"));
    // A missing or empty fixture makes parse throw, so the test fails instead of passing with no
    // cases.
    return nlohmann::json::parse(in);
}

} // namespace

TEST(LogMelTest, FilterBankIsTheReferencesSlaneyBank)
{
    const nlohmann::json fixture = reference();
    for (const auto& c : fixture["cases"]) {
        const int bins = c["bins"];
        SCOPED_TRACE(bins);
        const LogMelSpectrogram mel(bins);
        const auto& filters = mel.filters();
        // The fixture stores each filter sparsely, as an object from frequency bin to weight. JSON
        // keys are strings, hence the conversions both ways.
        for (const auto& [row, weights] : c["filters"].items()) {
            const std::size_t m = std::stoul(row);
            std::size_t nonZero = 0;
            for (std::size_t k = 0; k < LogMelSpectrogram::kFftSize / 2 + 1; ++k) {
                // The bank is one flat array, filter after filter, with kFftSize / 2 + 1 weights
                // in each.
                const double weight = filters[m * (LogMelSpectrogram::kFftSize / 2 + 1) + k];
                const auto found = weights.find(std::to_string(k));
                // A bin the fixture leaves out must have weight zero.
                const double expected = found == weights.end() ? 0.0 : found->get<double>();
                EXPECT_NEAR(weight, expected, 1e-9) << "filter " << m << " bin " << k;
                nonZero += weight != 0.0;
            }
            // The tolerance above would let a tiny stray weight through; counting the exact
            // non-zeros does not.
            EXPECT_EQ(nonZero, weights.size()) << "filter " << m;
        }
    }
}

TEST(LogMelTest, MatchesTheReferenceExtractorOnAFourSecondSignal)
{
    const nlohmann::json fixture = reference();
    const auto signal = testSignal(static_cast<std::size_t>(fixture["signal_seconds"].get<int>()) * 16000);
    for (const auto& c : fixture["cases"]) {
        const int bins = c["bins"];
        SCOPED_TRACE(bins);
        const LogMelSpectrogram mel(bins);
        const auto features = mel.compute(signal);
        // An ASSERT, because the loops below index into the features. A signal shorter than the
        // window still fills all its frames.
        ASSERT_EQ(features.size(), static_cast<std::size_t>(bins) * LogMelSpectrogram::kWindowFrames);
        const auto& rows = c["rows"];
        const auto& frames = c["frames"];
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t f = 0; f < frames.size(); ++f) {
                const std::size_t m = rows[r];
                const std::size_t t = frames[f];
                // The features are addressed by the real bin and frame, but the fixture's values
                // by their position in its lists of sampled rows and frames.
                EXPECT_NEAR(features[m * LogMelSpectrogram::kWindowFrames + t], c["values"][r][f].get<double>(), 2e-5)
                    << "bin " << m << " frame " << t;
            }
        }
    }
}

TEST(LogMelTest, SamplesPastTheFramesAreNotUsedAndMissingOnesAreSilence)
{
    const LogMelSpectrogram mel(80);
    // 4000 samples are 800 more than 20 frames use, so there is something to ignore.
    const auto signal = testSignal(4000);
    // 20 frames cover 3200 samples: what lies beyond is not seen...
    const auto cut = mel.compute(std::span(signal).first(3200), 20);
    EXPECT_EQ(mel.compute(signal, 20), cut);
    // ...and a shorter signal reads as one padded with zeros.
    auto padded = std::vector<float>(signal.begin(), signal.begin() + 2000);
    // 2000 samples end halfway through the thirteenth frame, so the padding has to start inside a
    // frame. This is computed before the resize below changes the vector.
    const auto shorter = mel.compute(padded, 20);
    padded.resize(3200, 0.0f);
    EXPECT_EQ(mel.compute(padded, 20), shorter);
    // Silence is all floor: the greatest value 8 below nothing but itself.
    const auto silence = mel.compute({}, 10);
    // Comparing with the first value also rules out NaN, which never equals itself.
    EXPECT_EQ(silence, std::vector<float>(silence.size(), silence.front()));
    EXPECT_THROW(mel.compute(signal, 1), std::invalid_argument);
}
