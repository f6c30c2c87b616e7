#pragma once

#include <cstddef>

namespace hollisk::speech {

// The loops over one row that the model runs between its matrix products,
// compiled for the vector units of the CPU at hand (AVX-512, AVX2 or the
// baseline, chosen when the program starts).

// row += bias
void addToRow(float* row, const float* bias, std::size_t count) noexcept;

// The exact GELU, x Φ(x), in place.
void geluRow(float* row, std::size_t count) noexcept;

// The softmax of row[k] * scale in place.
void softmaxRow(float* row, std::size_t count, float scale) noexcept;

// out = (in - mean) / sqrt(variance + 1e-5) * gain + bias, as torch's LayerNorm.
void normalizeRow(const float* in, float* out, std::size_t count, const float* gain, const float* bias) noexcept;

} // namespace hollisk::speech
