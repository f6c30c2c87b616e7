#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace hollisk::speech {

// The sizes of one Whisper checkpoint, as its config.json gives them.
struct ModelDimensions {
    int melBins = 80; // num_mel_bins: 80, or 128 for the large-v3 family
    int audioContext = 1500; // max_source_positions: encoder frames per 30 s window
    int textContext = 448; // max_target_positions: decoder tokens per window
    int vocabulary = 51865; // vocab_size
    int width = 384; // d_model
    int encoderLayers = 4;
    int decoderLayers = 4;
    int heads = 6;
};

// One cross-attention head of the decoder whose weights follow the words in
// time (generation_config.json's "alignment_heads").
struct AlignmentHead {
    int layer = 0;
    int head = 0;
};

// The neural part of a Whisper checkpoint: the encoder over one 30 s window
// of log-mel features, and the decoder, one step at a time, with its
// key/value cache. What tokens mean, how a window is chosen and how a token
// is picked from the logits are the caller's.
//
// One model serves one thread at a time.
class SpeechModel {
public:
    virtual ~SpeechModel() = default;

    virtual const ModelDimensions& dimensions() const noexcept = 0;

    // Encodes one window: `logMel` holds melBins rows of 3000 frames (10 ms
    // each), row by row, as the log-mel front end makes them. Clears the
    // decoder's cache.
    virtual void encode(std::span<const float> logMel) = 0;

    // Forgets the tokens decoded since the last encode, keeping the encoded
    // window.
    virtual void resetDecoder() = 0;

    // Feeds `tokens` after those already decoded since the last reset and
    // returns the logits of the last of them (vocabulary values), valid until
    // the next call. The whole prompt may be fed at once, then one token a
    // step. The total since the reset stays at most textContext.
    virtual std::span<const float> decode(std::span<const std::int32_t> tokens) = 0;

    // The cross-attention weights of `heads` for every token fed since the
    // last reset: for each head, for each token, audioContext weights (after
    // the softmax). Used to time words; empty when no head is asked for.
    virtual std::vector<float> alignmentWeights(std::span<const AlignmentHead> heads) const = 0;
};

} // namespace hollisk::speech
