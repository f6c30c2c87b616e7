#pragma once

#include "platform/audio/readers/frame_time.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace hollisk::audio {

// What an SDL output asks for at a time: one buffer of about this long, so
// the callback runs some twenty times a second. The look-ahead and a change
// of speed count in these buffers whatever the output.
inline constexpr std::int64_t kDevicePeriodMs = 45;

// What the PulseAudio output keeps at the server, and the least it asks for
// at once. Without latency adjustment the server runs its sink the buffer
// minus two requests ahead (80 ms), so it wakes only a few times per
// buffer. A pause drops what the server holds, so the buffer never delays
// the first sound of a start.
inline constexpr std::int64_t kServerBufferMs = 100;
inline constexpr std::int64_t kServerRequestMs = 10;

// How long a play may be cut short in isPlaying(): it reads false once this
// much or less is still queued, so the GUI has that long to queue the next
// play before the output runs dry. Never less than two device buffers, nor
// than the most an output takes at once: PipeWire's server asks for two of
// its 2048-frame cycles, 93 ms at 44.1 kHz.
inline constexpr std::int64_t kLookAheadMs = 100;

// Width of the windows that hide a jump between two plays (or between a play
// and silence) and fade a play out when nothing follows it.
inline constexpr std::int64_t kEdgeWindowMs = 4;

// Plays that can wait in the queue at once. isPlaying() reads true while the
// queue is full, so a GUI that waits for false never overfills it.
inline constexpr std::size_t kMaxQueuedPlays = 1024;

// Channels an output takes at most; recordings with more are mixed down to two.
inline constexpr int kMaxOutputChannels = 8;

// Ceilings that hold whatever rate and channel count a header claims. A
// device buffer never holds more frames than this (SDL counts them in 16
// bits), so at very high rates it lasts less than the period.
inline constexpr std::int64_t kMaxBufferFrames = 16384;
// The read-ahead ring, in bytes.
inline constexpr std::int64_t kMaxReadAheadBytes = std::int64_t{4} << 20;
// What the reader decodes at once before it mixes channels down, in bytes.
inline constexpr std::int64_t kMaxDecodeBytes = std::int64_t{1} << 20;

constexpr std::int64_t nextPowerOfTwo(std::int64_t value)
{
    std::int64_t result = 1;
    while (result < value) {
        result *= 2;
    }
    return result;
}

// Channels the output plays for a recording with `channels`.
constexpr int outputChannels(int channels) { return channels > kMaxOutputChannels ? 2 : channels; }

// Frames the output asks for at a time: the device period in frames, at
// least one and at most the ceiling. Fewer, larger buffers cost the sound
// server less; the look-ahead keeps joins seamless whatever the size.
constexpr std::int64_t deviceBufferFrames(std::int64_t rate)
{
    return std::clamp<std::int64_t>(msToFrames(kDevicePeriodMs, rate), 1, kMaxBufferFrames);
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
// least half a second, so at most about a second, and never more bytes than
// the ceiling; always room for four device buffers. Fixed for the life of a
// device, whatever the length of the recording.
constexpr std::int64_t readAheadFrames(std::int64_t rate, std::int64_t bytesPerFrame)
{
    const std::int64_t wanted = nextPowerOfTwo(std::max<std::int64_t>(rate / 2, 1));
    const std::int64_t ceiling =
        std::max<std::int64_t>(kMaxReadAheadBytes / std::max<std::int64_t>(bytesPerFrame, 1), 1);
    return std::max(std::min(wanted, ceiling), 4 * deviceBufferFrames(rate));
}

} // namespace hollisk::audio
