#pragma once

#include <cstdint>

namespace hollisk::audio {

// Whole milliseconds in `frames`, rounded down, without overflow for any count.
constexpr std::int64_t framesToMs(std::int64_t frames, std::int64_t rate)
{
    return frames / rate * 1000 + frames % rate * 1000 / rate;
}

// The first frame at or after `ms`, rounded down, without overflow.
constexpr std::int64_t msToFrames(std::int64_t ms, std::int64_t rate)
{
    return ms / 1000 * rate + ms % 1000 * rate / 1000;
}

} // namespace hollisk::audio
