// The speech engine's cost for one model and one thread count: load time,
// the encoder's time per 30 s window, the decoder's time per token while
// greedily decoding the window of a recording, and the peak resident size.
// Prints key=value lines (speech_bench.py runs it beside the reference);
// asserts nothing.
//
//   speech_bench MODEL_FOLDER THREADS RECORDING.s16   (16 kHz mono, 16-bit little-endian)

#include "bench/process_stats.h"
#include "platform/speech/log_mel.h"
#include "platform/speech/open_blas.h"
#include "platform/speech/whisper_model.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using hollisk::speech::LogMelSpectrogram;
using hollisk::speech::WhisperModel;
using Clock = std::chrono::steady_clock;

constexpr int kEncoderRuns = 3;
// Start of transcript, English, transcribe, no timestamps; end of text.
const std::vector<std::int32_t> kPrompt = {50258, 50259, 50359, 50363};
constexpr std::int32_t kEndOfText = 50257;
constexpr std::size_t kMostTokens = 224; // half the text context, as the reference's long-form decoding allows

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::vector<float> readSamples(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::int16_t value = 0;
        std::memcpy(&value, bytes.data() + 2 * i, sizeof(value));
        samples[i] = static_cast<float>(value) / 32768.0f;
    }
    return samples;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: speech_bench MODEL_FOLDER THREADS RECORDING.s16\n");
        return 2;
    }
    try {
        const int threads = std::stoi(argv[2]);
        const auto samples = readSamples(argv[3]);
        hollisk::bench::ResetPeakResidentSize();

        auto start = Clock::now();
        WhisperModel model(argv[1], threads);
        const double load = secondsSince(start);

        start = Clock::now();
        const LogMelSpectrogram mel(model.dimensions().melBins);
        const auto features = mel.compute(samples);
        const double frontEnd = secondsSince(start);

        // The first window also faults the mapped weights in; the others are steady.
        start = Clock::now();
        model.encode(features);
        const double firstEncode = secondsSince(start);
        start = Clock::now();
        for (int run = 0; run < kEncoderRuns; ++run) {
            model.encode(features);
        }
        const double encode = secondsSince(start) / kEncoderRuns;

        start = Clock::now();
        std::span<const float> logits = model.decode(kPrompt);
        const double prompt = secondsSince(start);
        std::vector<std::int32_t> tokens;
        start = Clock::now();
        while (tokens.size() < kMostTokens) {
            const auto best =
                static_cast<std::int32_t>(std::max_element(logits.begin(), logits.end()) - logits.begin());
            if (best == kEndOfText) {
                break;
            }
            tokens.push_back(best);
            logits = model.decode(std::span(&tokens.back(), 1));
        }
        const double decode = secondsSince(start);
        const double perToken = tokens.empty() ? 0.0 : decode / static_cast<double>(tokens.size());
        const double window = frontEnd + encode + prompt + decode;

        std::printf("load_s=%.3f\nmel_s=%.4f\nfirst_encode_s=%.3f\nencode_s=%.3f\nprompt_s=%.4f\n", load, frontEnd,
                    firstEncode, encode, prompt);
        std::printf("tokens=%zu\ntoken_ms=%.2f\nwindow_s=%.3f\nrealtime_x=%.1f\n", tokens.size(), perToken * 1e3,
                    window,
                    static_cast<double>(LogMelSpectrogram::kWindowSamples) / LogMelSpectrogram::kSampleRate / window);
        std::printf("blas_kernels=%s\n", hollisk::speech::openBlas().kernels.c_str());
        std::printf("peak_rss_mb=%.0f\n",
                    static_cast<double>(hollisk::bench::StatusKb(0, "VmHWM").value_or(0)) / 1024.0);
        std::printf("token_ids=");
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            std::printf("%s%d", i == 0 ? "" : ",", tokens[i]);
        }
        std::printf("\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "speech_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
