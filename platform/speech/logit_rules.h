#pragma once

#include "platform/speech/tokenizer.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hollisk::speech {

// The rules a decoded window's next token obeys, applied to the decoder's
// logits before a token is picked (a forbidden token's logit becomes -inf).
struct LogitRules {
    const SpecialTokens* special = nullptr;
    // Never written: the checkpoint's non-speech symbols and the task tokens.
    std::vector<std::int32_t> suppress;
    // Not written first: a blank, or the end of the text.
    std::vector<std::int32_t> suppressAtBegin;
    // In 0.02 s steps; nothing lets the first timestamp come at any time.
    std::optional<int> maxInitialTimestampIndex;

    // `sampled` holds the tokens written after the window's prompt.
    void apply(std::span<float> logits, std::span<const std::int32_t> sampled) const;
};

// Timestamps come in pairs (an end, then the next start), except the last
// before the end of the text; they never go back, and a segment lasts at
// least one step; the window opens with a timestamp within the bound; and
// when the timestamps together are likelier than any one text token, a
// timestamp is written.
void applyTimestampRules(std::span<float> logits, std::span<const std::int32_t> sampled, const SpecialTokens& special,
                         std::optional<int> maxInitialTimestampIndex);

// log(softmax(logits)) in place, safe with -inf entries.
void logSoftmax(std::span<float> logits);

} // namespace hollisk::speech
