#pragma once

#include "platform/speech/thread_team.h"

#include <cstddef>
#include <span>

namespace hollisk::speech {

// A weight matrix of `outputs` rows of `inputs` values, as the checkpoint
// stores a linear layer, with its bias (or none).
struct LinearWeights {
    const float* weight = nullptr;
    const float* bias = nullptr;
    std::size_t outputs = 0;
    std::size_t inputs = 0;
};

struct NormWeights {
    const float* gain = nullptr;
    const float* bias = nullptr;
};

// Row-major matrices: `rows` rows `stride` floats apart.
struct Rows {
    float* data = nullptr;
    std::size_t rows = 0;
    std::size_t stride = 0;
    float* row(std::size_t index) const noexcept { return data + index * stride; }
};

// out = in * weightᵀ + bias over in.rows rows, or out += that when
// `accumulate` (a residual connection). Split over the team by rows when
// there are many, by outputs when there are few (one decoder step).
void linear(ThreadTeam& team, Rows in, const LinearWeights& weights, Rows out, bool accumulate = false);

// Layer normalisation of each row (width values), as torch's LayerNorm with
// eps 1e-5.
void layerNorm(ThreadTeam& team, Rows in, std::size_t width, const NormWeights& weights, Rows out);

// The exact GELU, x Φ(x), in place over width values of each row.
void gelu(ThreadTeam& team, Rows values, std::size_t width);

// Multi-head scaled dot-product attention: query row i sees keys
// [0, visibleKeys(i)), the values weighted by the softmax of its scores.
// Heads lie side by side in each row (head h at columns h * headWidth).
// `scratch` holds team.size() * kAttentionBlock * keys.rows floats. When
// keptWeights[h] is not null, head h's weights after the softmax are copied
// there, one row of keys.rows values for each query.
struct AttentionShape {
    std::size_t heads = 0;
    std::size_t headWidth = 0;
    // Queries see keys up to their own position when causal, the first of
    // them at position firstQuery; all keys when not.
    bool causal = false;
    std::size_t firstQuery = 0;
};
inline constexpr std::size_t kAttentionBlock = 64; // queries scored at a time, so the scores stay in cache
void attention(ThreadTeam& team, Rows queries, Rows keys, Rows values, const AttentionShape& shape, Rows out,
               std::span<float> scratch, std::span<float* const> keptWeights = {});

} // namespace hollisk::speech
