#pragma once

#include <cstdint>

namespace hollisk::audio {

// A playback speed in hundredths: 75 plays at 0.75×, 100 as recorded.
inline constexpr int kNormalSpeedPercent = 100;

// The output frames a play of `frames` recording frames lasts at
// `speedPercent`: frames / speed, rounded to the nearest frame (halves up).
// Exact integer arithmetic, so the GUI, the reader and the output agree.
constexpr std::int64_t stretchedFrames(std::int64_t frames, int speedPercent)
{
    const std::int64_t percent = speedPercent;
    return (frames * 200 + percent) / (2 * percent);
}

// The recording frame, counted from a play's start, that has been reached
// once `outputOffset` of the play's `outputFrames` output frames are out:
// exact at both ends of the play, linear between them, never past its end.
constexpr std::int64_t recordingOffsetAt(std::int64_t outputOffset, std::int64_t frames, std::int64_t outputFrames)
{
    if (outputFrames <= 0 || outputOffset <= 0) {
        return 0;
    }
    if (outputOffset >= outputFrames) {
        return frames;
    }
    // 128 bits: a whole long recording at half speed overflows 64.
    __extension__ using Wide = __int128;
    return static_cast<std::int64_t>(static_cast<Wide>(outputOffset) * frames / outputFrames);
}

} // namespace hollisk::audio
