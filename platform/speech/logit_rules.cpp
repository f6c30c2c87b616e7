/*
 * Masks the decoder's logits so that a forbidden token cannot be picked next. LogitRules::apply()
 * strikes out its fixed lists first and then applies the timestamp rules, which derive what may
 * follow from the tokens sampled so far. Their last step weighs the timestamps against the text,
 * so it has to come after the other bans: a forbidden token must not count on either side.
 */
#include "platform/speech/logit_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hollisk::speech {
namespace {

constexpr float Forbidden = -std::numeric_limits<float>::infinity();

void forbid(std::span<float> logits, std::int64_t begin, std::int64_t end)
{
    // Both bounds are clamped, and the end never falls below the begin, so a range that is
    // inverted or past the vocabulary fills nothing.
    begin = std::clamp<std::int64_t>(begin, 0, static_cast<std::int64_t>(logits.size()));
    end = std::clamp<std::int64_t>(end, begin, static_cast<std::int64_t>(logits.size()));
    std::fill(logits.begin() + begin, logits.begin() + end, Forbidden);
}

void forbid(std::span<float> logits, std::span<const std::int32_t> tokens)
{
    for (const std::int32_t token : tokens) {
        if (token >= 0 && static_cast<std::size_t>(token) < logits.size())
            logits[static_cast<std::size_t>(token)] = Forbidden;
    }
}

float logSumExp(std::span<const float> values)
{
    const float top = values.empty() ? Forbidden : *std::max_element(values.begin(), values.end());
    // With nothing but -inf, the subtraction below would give NaN.
    if (top == Forbidden)
        return Forbidden;
    // Taking out the greatest value first keeps exp() from overflowing: two values of 1000 give
    // 1000 + log 2, about 1000.69.
    double sum = 0;
    for (const float value : values)
        sum += std::exp(static_cast<double>(value - top));
    return top + static_cast<float>(std::log(sum));
}

} // namespace

void logSoftmax(std::span<float> logits)
{
    const float total = logSumExp(logits);
    for (float& value : logits)
        value = total == Forbidden ? Forbidden : value - total;
}

void applyTimestampRules(std::span<float> logits, std::span<const std::int32_t> sampled, const SpecialTokens& special,
                         std::optional<int> maxInitialTimestampIndex)
{
    const std::int64_t timestampBegin = special.timestampBegin;
    const std::int64_t size = static_cast<std::int64_t>(logits.size());
    // <|notimestamps|> is for a decoding without timestamps, not this one.
    forbid(logits, std::span<const std::int32_t>(&special.noTimestamps, 1));

    const auto isTimestamp = [&](std::int32_t token) { return token >= timestampBegin; };
    const std::size_t count = sampled.size();
    const bool lastWasTimestamp = count >= 1 && isTimestamp(sampled[count - 1]);
    // A lone opening timestamp counts as a closed pair, so that text and not a second timestamp
    // follows it.
    const bool penultimateWasTimestamp = count < 2 || isTimestamp(sampled[count - 2]);
    if (lastWasTimestamp) {
        if (penultimateWasTimestamp)
            forbid(logits, timestampBegin, size); // a pair is closed: text comes next
        else
            forbid(logits, 0, special.endOfText); // an end wants its next start, or the end of the text
    }

    // Searched from the back, for the latest timestamp. After "start 0, text, end 50" the next
    // start may be step 50 again; after "start 0, text" the end must be step 1 or later.
    const auto lastTimestamp =
        std::find_if(sampled.rbegin(), sampled.rend(), [&](std::int32_t token) { return isTimestamp(token); });
    if (lastTimestamp != sampled.rend()) {
        // Never back in time; after a segment's start, its end comes at least
        // one step later, so that no segment is empty and no loop stands still.
        const std::int64_t lowest =
            lastWasTimestamp && !penultimateWasTimestamp ? *lastTimestamp : std::int64_t{*lastTimestamp} + 1;
        forbid(logits, timestampBegin, lowest);
    }

    if (count == 0) {
        forbid(logits, 0, timestampBegin); // a window opens with its first timestamp
        // The bound itself stays allowed: with 50, steps 0 to 50 remain and 51 onwards are
        // forbidden.
        if (maxInitialTimestampIndex)
            forbid(logits, timestampBegin + *maxInitialTimestampIndex + 1, size);
    }

    // A copy, because only the comparison needs normalised values; the caller's logits are masked
    // but not rescaled.
    std::vector<float> logProbabilities(logits.begin(), logits.end());
    logSoftmax(logProbabilities);
    // If the vocabulary ends before the first timestamp, the timestamp side is empty, its mass is
    // -inf and the text stays allowed.
    const auto split = logProbabilities.begin() + std::min(timestampBegin, size);
    const float timestampMass = logSumExp(std::span<const float>(split, logProbabilities.end()));
    const float bestText =
        split == logProbabilities.begin() ? Forbidden : *std::max_element(logProbabilities.begin(), split);
    // The sum counts, not the best timestamp: four timestamps at 0.1 each outweigh a text token at
    // 0.3.
    if (timestampMass > bestText)
        forbid(logits, 0, timestampBegin);
}

void LogitRules::apply(std::span<float> logits, std::span<const std::int32_t> sampled) const
{
    forbid(logits, suppress);
    if (sampled.empty())
        forbid(logits, suppressAtBegin);
    // Without special tokens the timestamp rules are left out and only the lists apply.
    if (special != nullptr)
        applyTimestampRules(logits, sampled, *special, maxInitialTimestampIndex);
}

} // namespace hollisk::speech
