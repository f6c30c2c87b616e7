#include "platform/speech/row_kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

// One copy of each kernel per vector width; the loader picks the widest the
// CPU has. The loops carry `omp simd` (with -fopenmp-simd, no OpenMP
// runtime) so their sums may be vectorised. Not under ThreadSanitizer: it
// instruments the loader's choosing function, which runs before its runtime
// is ready.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define HOLLISK_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define HOLLISK_VECTOR_CLONES
#endif

namespace hollisk::speech {

namespace {

// e^x to within a couple of float ulps, with no calls or branches so that a
// loop of it vectorises: x = n ln 2 + r with |r| <= ln 2 / 2, e^r by its
// Taylor polynomial, 2^n put in the exponent.
[[gnu::always_inline]] inline float exponential(float x)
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
// 7.1.26 (absolute error under 1.5e-7, below float's own near one).
[[gnu::always_inline]] inline float geluOf(float x)
{
    const float z = std::fabs(x) * 0.70710678118654752f;
    const float t = 1.0f / (1.0f + 0.3275911f * z);
    float poly = 1.061405429f;
    poly = poly * t - 1.453152027f;
    poly = poly * t + 1.421413741f;
    poly = poly * t - 0.284496736f;
    poly = poly * t + 0.254829592f;
    const float erfAbs = 1.0f - poly * t * exponential(-z * z);
    return 0.5f * x * (1.0f + std::copysign(erfAbs, x));
}

} // namespace

HOLLISK_VECTOR_CLONES void addToRow(float* __restrict row, const float* __restrict bias, std::size_t count) noexcept
{
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        row[i] += bias[i];
    }
}

HOLLISK_VECTOR_CLONES void geluRow(float* __restrict row, std::size_t count) noexcept
{
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        row[i] = geluOf(row[i]);
    }
}

HOLLISK_VECTOR_CLONES void softmaxRow(float* __restrict row, std::size_t count, float scale) noexcept
{
    float greatest = -std::numeric_limits<float>::infinity();
#pragma omp simd reduction(max : greatest)
    for (std::size_t k = 0; k < count; ++k) {
        greatest = std::max(greatest, row[k]);
    }
    float sum = 0;
#pragma omp simd reduction(+ : sum)
    for (std::size_t k = 0; k < count; ++k) {
        row[k] = exponential((row[k] - greatest) * scale);
        sum += row[k];
    }
    const float inverse = 1.0f / sum;
#pragma omp simd
    for (std::size_t k = 0; k < count; ++k) {
        row[k] *= inverse;
    }
}

HOLLISK_VECTOR_CLONES void normalizeRow(const float* __restrict in, float* __restrict out, std::size_t count,
                                        const float* __restrict gain, const float* __restrict bias) noexcept
{
    float sum = 0;
#pragma omp simd reduction(+ : sum)
    for (std::size_t i = 0; i < count; ++i) {
        sum += in[i];
    }
    const float mean = sum / static_cast<float>(count);
    float squares = 0;
#pragma omp simd reduction(+ : squares)
    for (std::size_t i = 0; i < count; ++i) {
        const float centred = in[i] - mean;
        squares += centred * centred;
    }
    const float inverse = 1.0f / std::sqrt(squares / static_cast<float>(count) + 1e-5f);
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = (in[i] - mean) * inverse * gain[i] + bias[i];
    }
}

} // namespace hollisk::speech
