#pragma once

#include "platform/speech/draft.h"
#include "platform/speech/speech_model.h"
#include "platform/speech/tokenizer.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace hollisk::speech {

// A word and when it was said, in seconds into its window.
struct WordTiming {
    std::string text;
    std::vector<std::int32_t> tokens;
    double start = 0;
    double end = 0;
    double probability = 0;
};

// A median filter of odd `width` along each of `rows` rows of `columns`
// values, the edges mirrored; rows shorter than half the width are kept.
void medianFilterRows(std::span<float> values, int rows, int columns, int width);

// The cheapest monotonic path through a rows × columns cost matrix from its
// first cell to its last, as (row, column) pairs in order.
std::vector<std::pair<int, int>> dynamicTimeWarp(std::span<const float> cost, int rows, int columns);

// The words of a token sequence, each with its tokens: a word begins with a
// space, a punctuation mark or a special token, and never inside a
// character cut across tokens. In languages written without spaces
// (`spaceless`), each character is a word.
std::vector<std::pair<std::string, std::vector<std::int32_t>>>
splitIntoWords(std::span<const std::int32_t> tokens, const Tokenizer& tokenizer, bool spaceless);

// Times the words of a window from the cross-attention of the heads that
// follow the sound: their weights over the window's frames, normalised and
// smoothed, then matched to the tokens by dynamic time warping.
class WordAligner {
public:
    WordAligner(SpeechModel& model, const Tokenizer& tokenizer, std::vector<AlignmentHead> heads)
        : model_(model), tokenizer_(tokenizer), heads_(std::move(heads))
    {
    }

    bool canAlign() const noexcept { return !heads_.empty(); }

    // The model holds the encoded window, of which `frames` (10 ms each)
    // are sound. `probabilities` holds each text token's when decoded.
    std::vector<WordTiming> align(std::span<const std::int32_t> start, std::span<const std::int32_t> textTokens,
                                  std::span<const float> probabilities, int frames, bool spaceless) const;

private:
    SpeechModel& model_;
    const Tokenizer& tokenizer_;
    std::vector<AlignmentHead> heads_;
};

// Gives each segment of one window its words from the window's alignment
// (in order, `textTokens` being each segment's text tokens), joins
// punctuation to its word, keeps words at pauses and sentence ends from
// stretching over silence, and moves each segment's edges to its words'.
// `lastSpeechEnd` is where speech last ended (seconds), and is moved on.
void placeWords(std::span<DraftSegment> segments, std::span<const std::vector<std::int32_t>> textTokens,
                std::vector<WordTiming> alignment, double windowStart, double& lastSpeechEnd);

} // namespace hollisk::speech
