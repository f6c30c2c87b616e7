#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace hollisk::audio {

// How long a play may be cut short in isPlaying(): it reads false once this
// much or less is still queued, so the GUI has that long to queue the next
// play before the output runs dry. Never less than two device buffers.
inline constexpr std::int64_t kLookAheadMs = 40;

// Width of the windows that hide a jump between two plays (or between a play
// and silence) and fade a play out when nothing follows it.
inline constexpr std::int64_t kEdgeWindowMs = 4;

// Plays that can wait in the queue at once. isPlaying() reads true while the
// queue is full, so a GUI that waits for false never overfills it.
inline constexpr std::size_t kMaxQueuedPlays = 1024;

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

constexpr std::int64_t nextPowerOfTwo(std::int64_t value)
{
    std::int64_t result = 1;
    while (result < value) {
        result *= 2;
    }
    return result;
}

// Frames the output asks for at a time: the smallest power of two of at least
// 20 ms, so 20 to 40 ms at any rate. Fewer, larger buffers cost less CPU;
// the look-ahead keeps joins seamless whatever the size.
constexpr std::int64_t deviceBufferFrames(std::int64_t rate)
{
    return nextPowerOfTwo(std::max<std::int64_t>(rate / 50, 1));
}

constexpr std::int64_t lookAheadFrames(std::int64_t rate)
{
    return std::max(2 * deviceBufferFrames(rate), msToFrames(kLookAheadMs, rate));
}

constexpr std::int64_t edgeWindowFrames(std::int64_t rate)
{
    return std::max<std::int64_t>(msToFrames(kEdgeWindowMs, rate), 1);
}

// Frames the reader keeps ready ahead of the output: a power of two of at
// least half a second, so at most about a second. Fixed for the life of a
// device, whatever the length of the recording.
constexpr std::int64_t readAheadFrames(std::int64_t rate)
{
    return nextPowerOfTwo(std::max<std::int64_t>(rate / 2, 1));
}

} // namespace hollisk::audio
