#pragma once

#include "platform/speech/logit_rules.h"
#include "platform/speech/speech_model.h"
#include "platform/speech/tokenizer.h"

#include <atomic>
#include <cstdint>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hollisk::speech {

// What one pass of the decoder over an encoded window wrote.
struct WindowDecoding {
    std::vector<std::int32_t> tokens; // text and timestamps, without the end of the text
    std::vector<float> probabilities; // of each of `tokens` when it was picked
    std::string text;
    double averageLogProbability = 0;
    double noSpeechProbability = 0;
    double compressionRatio = 0;
    float temperature = 0;
};

// Thrown out of a decoding when the stop flag was raised.
struct DecodingStopped : std::runtime_error {
    DecodingStopped() : std::runtime_error("The draft was stopped.") { }
};

// Writes one window's tokens, one at a time, under the logit rules: the most
// likely token at temperature 0, else one drawn from the softened
// distribution.
class WindowDecoder {
public:
    WindowDecoder(SpeechModel& model, const Tokenizer& tokenizer, const LogitRules& rules)
        : model_(model), tokenizer_(tokenizer), rules_(rules)
    {
    }

    // The model holds the encoded window. `prompt` is the text decoded
    // before, given as context; `start` is <|startoftranscript|> and what
    // follows it (the language and the task).
    WindowDecoding decode(std::span<const std::int32_t> prompt, std::span<const std::int32_t> start, float temperature,
                          std::mt19937& random, const std::atomic<bool>* stop) const;

private:
    SpeechModel& model_;
    const Tokenizer& tokenizer_;
    const LogitRules& rules_;
};

// How much zlib shrinks the text: a phrase repeated over and over shrinks
// far more than speech does.
double compressionRatio(std::string_view text);

} // namespace hollisk::speech
