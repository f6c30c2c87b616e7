/*
 * Writes an encoded window's text one token at a time. decode() resets the decoder, feeds it the
 * prompt's tail and the start tokens, then loops: the rules edit a copy of the logits, a token is
 * picked and fed back. The loop ends at the end token, after half a context of tokens or when the
 * context is full. The window must already be encoded in the model, whose decoder state is
 * replaced.
 */
#include "platform/speech/window_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace hollisk::speech {
namespace {

// At most half the decoder's context is written in one window; the other
// half is for the prompt.
int sampleLength(const ModelDimensions& dimensions) { return dimensions.textContext / 2; }

std::int32_t pick(std::span<const float> logits, float temperature, std::mt19937& random)
{
    if (temperature <= 0)
        return static_cast<std::int32_t>(std::max_element(logits.begin(), logits.end()) - logits.begin());
    const float top = *std::max_element(logits.begin(), logits.end());
    // An infinite top would turn the differences below into NaN, so the largest is taken as at
    // temperature 0.
    if (!std::isfinite(top))
        return static_cast<std::int32_t>(std::max_element(logits.begin(), logits.end()) - logits.begin());
    std::vector<double> weights(logits.size());
    // Measured from the top, so the largest weight is 1 and none overflows: logits 2 and 1 at
    // temperature 0.5 weigh 1 and about 0.135.
    for (std::size_t i = 0; i < logits.size(); ++i)
        weights[i] = std::exp(static_cast<double>(logits[i] - top) / temperature);
    std::discrete_distribution<std::int32_t> distribution(weights.begin(), weights.end());
    return distribution(random);
}

} // namespace

double compressionRatio(std::string_view text)
{
    if (text.empty())
        return 0;
    uLongf length = compressBound(static_cast<uLong>(text.size()));
    std::vector<Bytef> packed(length);
    // `length` goes in as the buffer's size and comes back as the bytes written: 200 bytes packed
    // into 50 give 4.
    if (compress2(packed.data(), &length, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        return 0;
    return static_cast<double>(text.size()) / static_cast<double>(length);
}

WindowDecoding WindowDecoder::decode(std::span<const std::int32_t> prompt, std::span<const std::int32_t> start,
                                     float temperature, std::mt19937& random, const std::atomic<bool>* stop) const
{
    const SpecialTokens& special = tokenizer_.special();
    const ModelDimensions& dimensions = model_.dimensions();
    WindowDecoding result;
    result.temperature = temperature;

    // The prompt, then <|startoftranscript|>: the logits there tell how
    // likely the window holds no speech at all.
    std::vector<std::int32_t> opening;
    if (!prompt.empty() && special.startOfPrevious >= 0) {
        opening.push_back(special.startOfPrevious);
        // The most recent tokens are the ones kept: a textContext of 448 leaves room for 223, or
        // 224 with the marker before them.
        const std::size_t kept =
            std::min<std::size_t>(prompt.size(), static_cast<std::size_t>(sampleLength(dimensions) - 1));
        opening.insert(opening.end(), prompt.end() - static_cast<std::ptrdiff_t>(kept), prompt.end());
    }
    opening.push_back(start.front());
    model_.resetDecoder();
    std::span<const float> logits = model_.decode(opening);
    if (special.noSpeech >= 0 && static_cast<std::size_t>(special.noSpeech) < logits.size()) {
        std::vector<float> probabilities(logits.begin(), logits.end());
        logSoftmax(probabilities);
        result.noSpeechProbability = std::exp(probabilities[static_cast<std::size_t>(special.noSpeech)]);
    }
    if (start.size() > 1)
        logits = model_.decode(start.subspan(1));
    // Tokens the decoder has read so far; `opening` already holds the first of `start`, which must
    // not be empty.
    std::size_t fed = opening.size() + start.size() - 1;

    double sumLogProbability = 0;
    std::vector<float> scores;
    for (int step = 0; step < sampleLength(dimensions); ++step) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed))
            throw DecodingStopped();
        scores.assign(logits.begin(), logits.end());
        rules_.apply(scores, result.tokens);
        const std::int32_t token = pick(scores, temperature, random);
        // Taken after the rules but without the temperature, which sways only the pick.
        logSoftmax(scores);
        const float logProbability = scores[static_cast<std::size_t>(token)];
        sumLogProbability += logProbability;
        if (token == special.endOfText)
            break;
        result.tokens.push_back(token);
        result.probabilities.push_back(std::exp(logProbability));
        // The context is full: what was written stands, unfinished.
        if (fed >= static_cast<std::size_t>(dimensions.textContext))
            break;
        logits = model_.decode(std::span<const std::int32_t>(&token, 1));
        ++fed;
    }
    // The end token's log probability is in the sum but not in `tokens`, hence the 1, which also
    // keeps an empty result from dividing by zero.
    result.averageLogProbability = sumLogProbability / static_cast<double>(result.tokens.size() + 1);
    result.text = tokenizer_.decode(result.tokens);
    result.compressionRatio = compressionRatio(result.text);
    return result;
}

} // namespace hollisk::speech
