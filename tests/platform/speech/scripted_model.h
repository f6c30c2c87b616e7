#pragma once

#include "platform/speech/speech_model.h"
#include "platform/speech/tokenizer.h"
#include "platform/speech/transcriber.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hollisk::speech::testing {

// A Whisper-shaped vocabulary small enough to read: byte tokens, a few words,
// then the special tokens in the multilingual checkpoints' order, and
// timestamps up to 30 s.
struct SmallVocabulary {
    Tokenizer tokenizer;
    std::int32_t word(const std::string& piece) const { return *tokenizer.idOf(piece); }
    std::int32_t timestamp(double seconds) const
    {
        return tokenizer.special().timestampBegin + static_cast<std::int32_t>(seconds / 0.02 + 0.5);
    }
};
SmallVocabulary MakeSmallVocabulary(const std::vector<std::string>& words, const std::vector<std::string>& languages);

// A model that plays a script: for each window it is given (told apart by
// the window's first mel value, which the fake front end sets to the
// window's start in seconds), what the decoder answers at each step. The
// answer to a step is a token to favour; the logits are flat elsewhere.
class ScriptedModel : public SpeechModel {
public:
    struct Step {
        std::int32_t token = 0;
        // How far its logit stands above the text tokens' (the timestamps'
        // lie 5 below theirs).
        float margin = 10.0f;
    };
    // Decides the favoured token from the window's start (seconds), the
    // tokens fed since the reset and the number of times this window was
    // decoded at this temperature step (fallbacks count up).
    using Script = std::function<Step(double windowStart, const std::vector<std::int32_t>& fed, int attempt)>;

    ScriptedModel(ModelDimensions dimensions, Script script, std::int32_t noSpeechToken)
        : dimensions_(dimensions), script_(std::move(script)), noSpeech_(noSpeechToken)
    {
    }

    const ModelDimensions& dimensions() const noexcept override { return dimensions_; }
    void encode(std::span<const float> logMel) override;
    void resetDecoder() override;
    std::span<const float> decode(std::span<const std::int32_t> tokens) override;
    std::vector<float> alignmentWeights(std::span<const AlignmentHead> heads) const override;

    // The no-speech probability's logit at <|startoftranscript|>, per window.
    std::function<float(double windowStart)> noSpeechLogit = [](double) { return -10.0f; };

    // Where each fed token's attention lies: 50 attention frames (20 ms
    // each, so 1 s) from the one returned; -1 spreads it evenly.
    std::function<int(std::size_t position, std::int32_t token)> attentionPeak = [](std::size_t, std::int32_t) {
        return -1;
    };

    // How many passes the decoder made over the window starting there.
    int passes(double windowStart) const
    {
        const auto found = passes_.find(windowStart);
        return found == passes_.end() ? 0 : found->second;
    }

    std::vector<double> encodedWindows; // the start of each window encoded
    int encodes = 0;

private:
    ModelDimensions dimensions_;
    Script script_;
    std::int32_t noSpeech_;
    double window_ = 0;
    std::vector<std::int32_t> fed_;
    std::vector<float> logits_;
    std::map<double, int> passes_;
};

// The fake front end: 80 rows of 3000 frames, all zero but the first, which
// holds the samples' first value (the test audio writes the window's start
// time into every sample).
std::vector<float> FakeLogMel(std::span<const float> samples);

// Audio whose every sample holds its own time in seconds, rounded down to
// the 10 ms frame, so that a window's first sample tells where it starts.
class ClockAudio : public SpeechAudio {
public:
    explicit ClockAudio(double seconds) : total_(static_cast<std::int64_t>(seconds * SpeechSampleRate)) { }
    std::size_t read(std::span<float> destination) override;
    std::int64_t expectedSamples() const override { return total_; }

private:
    std::int64_t total_;
    std::int64_t next_ = 0;
};

} // namespace hollisk::speech::testing
