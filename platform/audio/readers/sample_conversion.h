#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace hollisk::audio {

// One sample from one of the types samples travel in to another: 16-bit and
// 32-bit integers, and floats in [-1, 1). A wider integer is its narrower
// one shifted up; a float is the integer over 2^15 or 2^31. Whatever loses
// bits rounds to the nearest and clamps to the range, so a float past full
// scale (a stretched peak can overshoot the source's) becomes the largest
// sample rather than wrapping round.
template <typename To, typename From> To convertSample(From value) noexcept
{
    static_assert(std::is_same_v<From, std::int16_t> || std::is_same_v<From, std::int32_t> ||
                  std::is_same_v<From, float>);
    if constexpr (std::is_same_v<To, From>) {
        return value;
    } else if constexpr (std::is_same_v<From, std::int16_t>) {
        if constexpr (std::is_same_v<To, std::int32_t>) {
            return static_cast<std::int32_t>(value) * 65536;
        } else {
            return static_cast<float>(value) / 32768.0f;
        }
    } else if constexpr (std::is_same_v<From, std::int32_t>) {
        if constexpr (std::is_same_v<To, std::int16_t>) {
            return static_cast<std::int16_t>(std::min(std::lrint(static_cast<double>(value) / 65536.0), 32767L));
        } else {
            return static_cast<float>(static_cast<double>(value) / 2147483648.0);
        }
    } else if constexpr (std::is_same_v<To, std::int16_t>) {
        return static_cast<std::int16_t>(std::lrint(std::clamp(value * 32768.0f, -32768.0f, 32767.0f)));
    } else {
        return static_cast<std::int32_t>(
            std::llrint(std::clamp(static_cast<double>(value) * 2147483648.0, -2147483648.0, 2147483647.0)));
    }
}

} // namespace hollisk::audio
