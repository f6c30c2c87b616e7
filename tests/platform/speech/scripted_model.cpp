/*
 * Plays the part of the audio, the mel front end and the speech model, so that a transcription can
 * be steered from a test. The window's start time travels through the data itself: ClockAudio
 * writes it into the samples, FakeLogMel carries the first sample into the first mel value, and
 * ScriptedModel::encode reads it back. From there decode asks the script which token to favour,
 * given the tokens fed so far. Those tokens pile up until resetDecoder or the next encode, and
 * alignmentWeights describes just them.
 */
#include "tests/platform/speech/scripted_model.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace hollisk::speech::testing {

// One counter numbers both tables, so the special tokens follow the words without a gap. Their
// order matters: ScriptedModel expects the timestamps to begin two places after its no-speech
// token.
SmallVocabulary MakeSmallVocabulary(const std::vector<std::string>& words, const std::vector<std::string>& languages)
{
    nlohmann::json vocabulary = nlohmann::json::object();
    nlohmann::json added = nlohmann::json::object();
    std::int32_t id = 0;
    // The byte alphabet first, as GPT-2 writes it, so that any text can be
    // spelled; then the words, with "Ġ" for a leading space.
    int next = 256;
    for (int byte = 0; byte < 256; ++byte) {
        const bool printable = (byte >= '!' && byte <= '~') || (byte >= 0xA1 && byte <= 0xAC) || byte >= 0xAE;
        // Unprintable bytes take code points from 256 up, in byte order. The space is the 33rd of
        // them and becomes 288, which is "Ġ".
        const int codePoint = printable ? byte : next++;
        std::string piece;
        if (codePoint < 0x80) {
            piece.push_back(static_cast<char>(codePoint));
        } else {
            // Two UTF-8 bytes are enough, as the code points end at 323. For 288 they are 0xC4 and
            // 0xA0.
            piece.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
            piece.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        }
        vocabulary[piece] = id++;
    }
    for (const std::string& word : words) {
        // A repeated word, or one that is a single byte token, keeps its first id.
        if (!vocabulary.contains(word))
            vocabulary[word] = id++;
    }
    const auto special = [&](const std::string& name) { added[name] = id++; };
    special("<|endoftext|>");
    special("<|startoftranscript|>");
    for (const std::string& language : languages)
        special("<|" + language + "|>");
    for (const char* name :
         {"<|translate|>", "<|transcribe|>", "<|startoflm|>", "<|startofprev|>", "<|nocaptions|>", "<|notimestamps|>"})
        special(name);
    // 1501 steps of 20 ms, from 0.00 to 30.00 with both ends included.
    for (int step = 0; step <= 1500; ++step) {
        char name[16];
        std::snprintf(name, sizeof name, "<|%.2f|>", step * 0.02);
        special(name);
    }
    return {Tokenizer::fromJson(vocabulary.dump(), added.dump())};
}

void ScriptedModel::encode(std::span<const float> logMel)
{
    // Rounding to hundredths undoes the detour through float: 0.1f widens to 0.100000001..., which
    // would miss a lookup of passes(0.1).
    window_ = std::round(static_cast<double>(logMel[0]) * 100.0) / 100.0;
    encodedWindows.push_back(window_);
    ++encodes;
    resetDecoder();
}

// The pass counts stay, so a retry of the same window reaches the script as a later attempt.
void ScriptedModel::resetDecoder() { fed_.clear(); }

std::span<const float> ScriptedModel::decode(std::span<const std::int32_t> tokens)
{
    // Has to be taken before the tokens are added, after which the list is no longer empty.
    const bool opening = fed_.empty();
    fed_.insert(fed_.end(), tokens.begin(), tokens.end());
    if (static_cast<int>(fed_.size()) > dimensions_.textContext)
        throw std::logic_error("more tokens fed than the context holds");
    // Each pass over the window (a decoding, a fallback, an alignment)
    // begins on an empty decoder.
    int& passes = passes_[window_];
    if (opening)
        ++passes;
    // The count already includes this pass, so the first attempt is number 0.
    const Step step = script_(window_, fed_, passes - 1);
    logits_.assign(static_cast<std::size_t>(dimensions_.vocabulary), 0.0f);
    const std::int32_t timestampBegin = noSpeech_ + 2;
    for (std::size_t i = static_cast<std::size_t>(timestampBegin); i < logits_.size(); ++i)
        logits_[i] = -5.0f;
    // Written after the timestamps are lowered, so a favoured timestamp rises from -5 to the
    // margin. The no-speech logit comes last and overrides both.
    logits_[static_cast<std::size_t>(step.token)] = step.margin;
    logits_[static_cast<std::size_t>(noSpeech_)] = noSpeechLogit(window_);
    // A view of a member, which the next decode overwrites.
    return logits_;
}

std::vector<float> ScriptedModel::alignmentWeights(std::span<const AlignmentHead> heads) const
{
    const auto frames = static_cast<std::size_t>(dimensions_.audioContext);
    // Laid out by head, then token, then frame. Unless a peak is given, each row is spread evenly
    // and sums to 1.
    std::vector<float> weights(heads.size() * fed_.size() * frames, 1.0f / static_cast<float>(frames));
    for (std::size_t head = 0; head < heads.size(); ++head) {
        for (std::size_t t = 0; t < fed_.size(); ++t) {
            const int peak = attentionPeak(t, fed_[t]);
            if (peak < 0)
                continue;
            float* row = weights.data() + (head * fed_.size() + t) * frames;
            std::fill(row, row + frames, 0.0f);
            // Fifty frames of 0.02 also sum to 1. A peak near the end is cut off: with 1500
            // frames, one at 1480 keeps 20 frames, 0.4 in all.
            for (int f = peak; f < std::min(static_cast<int>(frames), peak + 50); ++f)
                row[static_cast<std::size_t>(f)] = 0.02f;
        }
    }
    return weights;
}

std::vector<float> FakeLogMel(std::span<const float> samples)
{
    std::vector<float> mel(80 * static_cast<std::size_t>(WindowFrames), 0.0f);
    mel[0] = samples[0];
    return mel;
}

std::size_t ClockAudio::read(std::span<float> destination)
{
    // At the end of the audio this comes to 0, which tells the reader to stop.
    const auto count =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(destination.size()), total_ - next_));
    for (std::size_t i = 0; i < count; ++i, ++next_)
        destination[i] = static_cast<float>(next_ / MelHop) / 100.0f;
    return count;
}

} // namespace hollisk::speech::testing
