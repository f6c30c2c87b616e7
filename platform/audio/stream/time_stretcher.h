#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace hollisk::audio {

// Changes the tempo of interleaved float frames and keeps their pitch. One
// instance processes one stream at a time; reset() starts a new one. The
// output trails the input: frames put in come out once the engine has seen
// enough of what follows them.
class TimeStretcher {
public:
    virtual ~TimeStretcher() = default;

    // Drops everything held and sets the stream's shape. Throws AudioError
    // when the engine cannot take that shape.
    virtual void configure(int sampleRate, int channels) = 0;

    // Drops everything held, keeping the shape and the speed.
    virtual void reset() = 0;

    // Output tempo against the input's: 0.5 plays at half speed (twice as
    // long), 1.5 one and a half times as fast.
    virtual void setSpeed(double speed) = 0;

    virtual void putFrames(const float* frames, std::size_t count) = 0;

    // Takes up to `maxCount` ready frames; returns how many were taken.
    virtual std::size_t receiveFrames(float* frames, std::size_t maxCount) = 0;
};

using TimeStretcherFactory = std::function<std::unique_ptr<TimeStretcher>()>;

// SoundTouch's time-domain stretcher with settings made for speech.
std::unique_ptr<TimeStretcher> makeSoundTouchStretcher();

} // namespace hollisk::audio
