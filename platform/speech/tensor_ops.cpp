/*
 * Runs the matrix products, normalisation, activation and attention of the network on a thread
 * team. Each operation cuts its work into parts that write to separate rows or columns of the
 * output, so the threads need no locks. The heavy products go to BLAS and the row-wise steps to
 * the row kernels. Nothing checks sizes here: the caller passes matrices whose rows, widths and
 * strides agree. The team returns only when all parts are done, so an output can feed the next
 * operation at once.
 */
#include "platform/speech/tensor_ops.h"

#include "platform/speech/open_blas.h"
#include "platform/speech/row_kernels.h"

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

// BLAS takes its sizes and strides as int, so each value passed through here must fit one.
int blasInt(std::size_t value) { return static_cast<int>(value); }

// Splits [0, count) into `parts` nearly equal blocks whose starts are
// multiples of `align`.
struct Block {
    std::size_t begin = 0;
    std::size_t end = 0;
};
// The end of a part is computed like the start of the next, so the blocks meet without gap or
// overlap. With 384 columns, align 64 and 4 parts there are 6 units, cut at 0, 1, 3, 4 and 6: the
// blocks start at 0, 64, 192 and 256. With fewer units than parts some blocks are empty.
Block blockOf(std::size_t part, std::size_t parts, std::size_t count, std::size_t align)
{
    const std::size_t units = (count + align - 1) / align;
    const std::size_t begin = std::min(count, units * part / parts * align);
    const std::size_t end = std::min(count, units * (part + 1) / parts * align);
    return {begin, end};
}

// Touches only the block's own columns, so threads that share a row do not add the bias twice.
void addBias(const LinearWeights& weights, Rows out, Block rows, Block columns)
{
    if (weights.bias == nullptr) {
        return;
    }
    for (std::size_t r = rows.begin; r < rows.end; ++r) {
        addToRow(out.row(r) + columns.begin, weights.bias + columns.begin, columns.end - columns.begin);
    }
}

} // namespace

void linear(ThreadTeam& team, Rows in, const LinearWeights& weights, Rows out, bool accumulate)
{
    const OpenBlas& blas = openBlas();
    const std::size_t parts = team.size();
    // A team of 4 splits by rows from 128 rows on; below that every thread works on all rows but
    // on its own outputs.
    const bool byRows = in.rows >= kRowsPerThread * parts;
    team.run(parts, [&](std::size_t part, std::size_t) {
        const Block rows = byRows ? blockOf(part, parts, in.rows, 1) : Block{0, in.rows};
        const Block columns = byRows ? Block{0, weights.outputs} : blockOf(part, parts, weights.outputs, kColumnAlign);
        // Splitting by outputs leaves some threads without work when there are fewer column units
        // than threads.
        if (rows.begin == rows.end || columns.begin == columns.end) {
            return;
        }
        // A split by rows gives each thread at least 32 rows, so a single row here means that the
        // input has just one.
        if (rows.end - rows.begin == 1) {
            // One row (a decoder step): a matrix-vector product, which reads
            // the weights once where a matrix product would first copy them.
            blas.sgemv(CblasRowMajor, CblasNoTrans, blasInt(columns.end - columns.begin), blasInt(weights.inputs), 1.0f,
                       weights.weight + columns.begin * weights.inputs, blasInt(weights.inputs), in.row(rows.begin), 1,
                       accumulate ? 1.0f : 0.0f, out.row(rows.begin) + columns.begin, 1);
            addBias(weights, out, rows, columns);
            return;
        }
        // An output column belongs to a row of the weights, so a column block starts columns.begin
        // * inputs floats into them. The factor 1 adds to what `out` holds, as a residual needs; 0
        // overwrites it, so `out` may be uninitialised.
        blas.sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, blasInt(rows.end - rows.begin),
                   blasInt(columns.end - columns.begin), blasInt(weights.inputs), 1.0f, in.row(rows.begin),
                   blasInt(in.stride), weights.weight + columns.begin * weights.inputs, blasInt(weights.inputs),
                   accumulate ? 1.0f : 0.0f, out.row(rows.begin) + columns.begin, blasInt(out.stride));
        addBias(weights, out, rows, columns);
    });
}

void layerNorm(ThreadTeam& team, Rows in, std::size_t width, const NormWeights& weights, Rows out)
{
    // No more parts than rows, so that no part is empty; with no rows nothing runs.
    const std::size_t parts = std::min(team.size(), in.rows);
    team.run(parts, [&](std::size_t part, std::size_t) {
        const Block rows = blockOf(part, parts, in.rows, 1);
        for (std::size_t r = rows.begin; r < rows.end; ++r) {
            normalizeRow(in.row(r), out.row(r), width, weights.gain, weights.bias);
        }
    });
}

void gelu(ThreadTeam& team, Rows values, std::size_t width)
{
    const std::size_t parts = std::min(team.size(), values.rows);
    team.run(parts, [&](std::size_t part, std::size_t) {
        const Block rows = blockOf(part, parts, values.rows, 1);
        for (std::size_t r = rows.begin; r < rows.end; ++r) {
            geluRow(values.row(r), width);
        }
    });
}

void attention(ThreadTeam& team, Rows queries, Rows keys, Rows values, const AttentionShape& shape, Rows out,
               std::span<float> scratch, std::span<float* const> keptWeights)
{
    const OpenBlas& blas = openBlas();
    // Rounded up: 1500 queries make 24 blocks of 64, the last with only 28.
    const std::size_t blocks = (queries.rows + kAttentionBlock - 1) / kAttentionBlock;
    const std::size_t keyCount = keys.rows;
    const float scale = 1.0f / std::sqrt(static_cast<float>(shape.headWidth));
    team.run(shape.heads * blocks, [&](std::size_t part, std::size_t member) {
        // Parts count through the blocks of one head before the next: with 24 blocks, part 50 is
        // block 2 of head 2 and starts at query 128.
        const std::size_t head = part / blocks;
        const std::size_t first = (part % blocks) * kAttentionBlock;
        const std::size_t count = std::min(kAttentionBlock, queries.rows - first);
        const std::size_t column = head * shape.headWidth;
        // Chosen by thread, not by part: a thread finishes one part before it takes another, so it
        // can reuse its scores.
        float* scores = scratch.data() + member * kAttentionBlock * keyCount;
        if (count == 1) {
            blas.sgemv(CblasRowMajor, CblasNoTrans, blasInt(keyCount), blasInt(shape.headWidth), 1.0f,
                       keys.data + column, blasInt(keys.stride), queries.row(first) + column, 1, 0.0f, scores, 1);
        } else {
            blas.sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, blasInt(count), blasInt(keyCount),
                       blasInt(shape.headWidth), 1.0f, queries.row(first) + column, blasInt(queries.stride),
                       keys.data + column, blasInt(keys.stride), 0.0f, scores, blasInt(keyCount));
        }
        float* kept = head < keptWeights.size() ? keptWeights[head] : nullptr;
        for (std::size_t i = 0; i < count; ++i) {
            float* row = scores + i * keyCount;
            // With firstQuery 10, the first query sees 11 keys, 0 to 10, itself included.
            const std::size_t visible = shape.causal ? std::min(keyCount, shape.firstQuery + first + i + 1) : keyCount;
            softmaxRow(row, visible, scale);
            // The product below runs over all keys, so the hidden ones must weigh exactly zero
            // instead of keeping their raw scores.
            std::fill(row + visible, row + keyCount, 0.0f);
            if (kept != nullptr) {
                std::memcpy(kept + (first + i) * keyCount, row, keyCount * sizeof(float));
            }
        }
        // Writes only this head's columns of this block's rows, which is what lets heads and
        // blocks run side by side.
        blas.sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, blasInt(count), blasInt(shape.headWidth),
                   blasInt(keyCount), 1.0f, scores, blasInt(keyCount), values.data + column, blasInt(values.stride),
                   0.0f, out.row(first) + column, blasInt(out.stride));
    });
}

} // namespace hollisk::speech
