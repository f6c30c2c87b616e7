#include "platform/speech/tensor_ops.h"

#include <cblas.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace hollisk::speech {

namespace {

// Fewer rows than this per thread, and a product is split by its outputs instead.
constexpr std::size_t kRowsPerThread = 32;
// Column blocks stay whole multiples of this, the width of the BLAS kernels' panels.
constexpr std::size_t kColumnAlign = 64;

int blasInt(std::size_t value) { return static_cast<int>(value); }

// e^x to within a couple of float ulps, written so that the compiler can
// vectorise a loop of it (no calls, no branches): x = n ln 2 + r with
// |r| <= ln 2 / 2, e^r by its Taylor polynomial, 2^n put in the exponent.
inline float exponential(float x)
{
    x = std::clamp(x, -87.0f, 88.0f);
    constexpr float kLog2e = 1.44269504088896341f;
    constexpr float kRound = 12582912.0f; // 1.5 * 2^23: adding it rounds to an integer
    const float shifted = x * kLog2e + kRound;
    const float n = shifted - kRound;
    const float r = (x - n * 0.693359375f) + n * 2.12194440e-4f;
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * r * r + r + 1.0f;
    const auto exponent = static_cast<std::uint32_t>(std::bit_cast<std::int32_t>(shifted) - 0x4b400000 + 127) << 23;
    return p * std::bit_cast<float>(exponent);
}

// x Φ(x) = x (1 + erf(x / √2)) / 2, with erf from Abramowitz and Stegun's
// 7.1.26 (absolute error under 1.5e-7, below float's own at one).
inline float geluOf(float x)
{
    const float z = std::fabs(x) * 0.70710678118654752f;
    const float t = 1.0f / (1.0f + 0.3275911f * z);
    float poly = 1.061405429f;
    poly = poly * t - 1.453152027f;
    poly = poly * t + 1.421413741f;
    poly = poly * t - 0.284496736f;
    poly = poly * t + 0.254829592f;
    const float erfAbs = 1.0f - poly * t * exponential(-z * z);
    const float erf = std::copysign(erfAbs, x);
    return 0.5f * x * (1.0f + erf);
}

// Splits [0, count) into `parts` nearly equal blocks whose starts are
// multiples of `align`.
struct Block {
    std::size_t begin = 0;
    std::size_t end = 0;
};
Block blockOf(std::size_t part, std::size_t parts, std::size_t count, std::size_t align)
{
    const std::size_t units = (count + align - 1) / align;
    const std::size_t begin = std::min(count, units * part / parts * align);
    const std::size_t end = std::min(count, units * (part + 1) / parts * align);
    return {begin, end};
}

void addBias(const LinearWeights& weights, Rows out, Block rows, Block columns)
{
    if (weights.bias == nullptr) {
        return;
    }
    for (std::size_t r = rows.begin; r < rows.end; ++r) {
        float* row = out.row(r);
        for (std::size_t c = columns.begin; c < columns.end; ++c) {
            row[c] += weights.bias[c];
        }
    }
}

void softmaxRow(float* row, std::size_t visible, std::size_t count, float scale)
{
    float greatest = row[0];
    for (std::size_t k = 1; k < visible; ++k) {
        greatest = std::max(greatest, row[k]);
    }
    float sum = 0;
    for (std::size_t k = 0; k < visible; ++k) {
        row[k] = exponential((row[k] - greatest) * scale);
        sum += row[k];
    }
    const float inverse = 1.0f / sum;
    for (std::size_t k = 0; k < visible; ++k) {
        row[k] *= inverse;
    }
    std::fill(row + visible, row + count, 0.0f);
}

} // namespace

void linear(ThreadTeam& team, Rows in, const LinearWeights& weights, Rows out, bool accumulate)
{
    const std::size_t parts = team.size();
    const bool byRows = in.rows >= kRowsPerThread * parts;
    team.run(parts, [&](std::size_t part, std::size_t) {
        const Block rows = byRows ? blockOf(part, parts, in.rows, 1) : Block{0, in.rows};
        const Block columns = byRows ? Block{0, weights.outputs} : blockOf(part, parts, weights.outputs, kColumnAlign);
        if (rows.begin == rows.end || columns.begin == columns.end) {
            return;
        }
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, blasInt(rows.end - rows.begin),
                    blasInt(columns.end - columns.begin), blasInt(weights.inputs), 1.0f, in.row(rows.begin),
                    blasInt(in.stride), weights.weight + columns.begin * weights.inputs, blasInt(weights.inputs),
                    accumulate ? 1.0f : 0.0f, out.row(rows.begin) + columns.begin, blasInt(out.stride));
        addBias(weights, out, rows, columns);
    });
}

void layerNorm(ThreadTeam& team, Rows in, std::size_t width, const NormWeights& weights, Rows out)
{
    const std::size_t parts = std::min(team.size(), in.rows);
    team.run(parts, [&](std::size_t part, std::size_t) {
        const Block rows = blockOf(part, parts, in.rows, 1);
        for (std::size_t r = rows.begin; r < rows.end; ++r) {
            const float* source = in.row(r);
            float* target = out.row(r);
            float mean = 0;
            for (std::size_t i = 0; i < width; ++i) {
                mean += source[i];
            }
            mean /= static_cast<float>(width);
            float variance = 0;
            for (std::size_t i = 0; i < width; ++i) {
                const float centred = source[i] - mean;
                variance += centred * centred;
            }
            variance /= static_cast<float>(width);
            const float inverse = 1.0f / std::sqrt(variance + 1e-5f);
            for (std::size_t i = 0; i < width; ++i) {
                target[i] = (source[i] - mean) * inverse * weights.gain[i] + weights.bias[i];
            }
        }
    });
}

void gelu(ThreadTeam& team, Rows values, std::size_t width)
{
    const std::size_t parts = std::min(team.size(), values.rows);
    team.run(parts, [&](std::size_t part, std::size_t) {
        const Block rows = blockOf(part, parts, values.rows, 1);
        for (std::size_t r = rows.begin; r < rows.end; ++r) {
            float* row = values.row(r);
            for (std::size_t i = 0; i < width; ++i) {
                row[i] = geluOf(row[i]);
            }
        }
    });
}

void attention(ThreadTeam& team, Rows queries, Rows keys, Rows values, const AttentionShape& shape, Rows out,
               std::span<float> scratch, std::span<float* const> keptWeights)
{
    const std::size_t blocks = (queries.rows + kAttentionBlock - 1) / kAttentionBlock;
    const std::size_t keyCount = keys.rows;
    const float scale = 1.0f / std::sqrt(static_cast<float>(shape.headWidth));
    team.run(shape.heads * blocks, [&](std::size_t part, std::size_t member) {
        const std::size_t head = part / blocks;
        const std::size_t first = (part % blocks) * kAttentionBlock;
        const std::size_t count = std::min(kAttentionBlock, queries.rows - first);
        const std::size_t column = head * shape.headWidth;
        float* scores = scratch.data() + member * kAttentionBlock * keyCount;
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, blasInt(count), blasInt(keyCount),
                    blasInt(shape.headWidth), 1.0f, queries.row(first) + column, blasInt(queries.stride),
                    keys.data + column, blasInt(keys.stride), 0.0f, scores, blasInt(keyCount));
        float* kept = head < keptWeights.size() ? keptWeights[head] : nullptr;
        for (std::size_t i = 0; i < count; ++i) {
            float* row = scores + i * keyCount;
            const std::size_t visible = shape.causal ? std::min(keyCount, shape.firstQuery + first + i + 1) : keyCount;
            softmaxRow(row, visible, keyCount, scale);
            if (kept != nullptr) {
                std::memcpy(kept + (first + i) * keyCount, row, keyCount * sizeof(float));
            }
        }
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, blasInt(count), blasInt(shape.headWidth),
                    blasInt(keyCount), 1.0f, scores, blasInt(keyCount), values.data + column, blasInt(values.stride),
                    0.0f, out.row(first) + column, blasInt(out.stride));
    });
}

} // namespace hollisk::speech
