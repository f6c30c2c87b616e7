#pragma once

#include "platform/speech/draft.h"
#include "platform/speech/generation_config.h"
#include "platform/speech/speech_model.h"
#include "platform/speech/tokenizer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace hollisk::speech {

// Samples at 16 kHz, one channel, read in order from the start.
class SpeechAudio {
public:
    virtual ~SpeechAudio() = default;
    // Fills `destination` from where the last read stopped; fewer samples
    // only at the end. Throws std::runtime_error when the recording cannot be
    // read on.
    virtual std::size_t read(std::span<float> destination) = 0;
    // How many samples there are in all, as near as is known before reading
    // (for the progress only).
    virtual std::int64_t expectedSamples() const = 0;
};

inline constexpr int SpeechSampleRate = 16000;
inline constexpr int WindowSamples = 30 * SpeechSampleRate;
inline constexpr int MelHop = 160; // samples per mel frame: 10 ms
inline constexpr int WindowFrames = WindowSamples / MelHop;

// The log-mel front end: melBins rows of WindowFrames frames, row by row,
// from exactly WindowSamples samples.
using LogMelFunction = std::function<std::vector<float>(std::span<const float> samples)>;

struct TranscribeOptions {
    std::string language; // a code ("en"); empty to detect it from the first window
    bool translate = false; // into English, instead of writing the words heard
    // Tried in turn while a window's text fails the checks below.
    std::vector<float> temperatures{0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
    double compressionRatioThreshold = 2.4; // above: a phrase looping
    double logProbabilityThreshold = -1.0; // below: a guess
    double noSpeechThreshold = 0.6; // above, and a guess: no speech
    // A window whose every sample is quieter than this (about -60 dBFS) is
    // silence, passed over undecoded: the models hear a sure "you" in it.
    float silencePeak = 1.0f / 1024.0f;
    bool conditionOnPreviousText = true;
    bool wordTimestamps = true;
    std::uint32_t seed = 0; // for the draws above temperature 0, so drafts repeat
};

// How far a draft has come, and the segments it wrote since the last call.
struct TranscribeProgress {
    double doneSeconds = 0;
    double totalSeconds = 0;
    std::span<const DraftSegment> added;
};
using ProgressFunction = std::function<void(const TranscribeProgress&)>;

// Drafts a whole recording, 30 s at a time: each window is decoded with
// timestamps, and the next begins at the last timestamp of a finished
// phrase, so that no word is cut at a window's edge. A window whose text
// loops or is improbable is decoded again at a higher temperature; one that
// holds no speech gives no words.
class Transcriber {
public:
    Transcriber(SpeechModel& model, const Tokenizer& tokenizer, const GenerationConfig& config, LogMelFunction logMel);

    // Reads `audio` to its end, or until `stop` is raised (checked between
    // tokens and windows; the draft then ends where it was, incomplete).
    // Throws std::runtime_error for an unknown language, and what the audio
    // and the model throw.
    Draft transcribe(SpeechAudio& audio, const TranscribeOptions& options, const std::atomic<bool>* stop = nullptr,
                     const ProgressFunction& progress = {});

    // The language codes with their probabilities in the window the model
    // holds, likeliest first.
    std::vector<std::pair<std::string, double>> detectLanguage();

private:
    SpeechModel& model_;
    const Tokenizer& tokenizer_;
    GenerationConfig config_;
    LogMelFunction logMel_;
};

} // namespace hollisk::speech
