#pragma once

#include "platform/audio/stream/stretched_time.h"
#include "platform/audio/stream/time_stretcher.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace hollisk::audio {

// One play [start, end) of a recording at one speed, made on its own: the
// stretcher starts afresh, sees the play's frames and nothing outside them,
// and the play yields exactly stretchedFrames(end - start, speed) frames.
// Its first output frame comes from the play's first frame. To bring the
// last frames out of the stretcher, the play's own frames are fed again
// mirrored past its end (end - 1, end - 2, ...) and the output is cut at the
// play's length: flushing would pad the end with silence.
//
// At the normal speed the frames are copied from the source untouched.
// Used by one thread at a time; the stretcher is made at the first play that
// needs it.
template <typename Sample> class StretchedPlay {
public:
    // Fills `frames` interleaved frames from the recording's `fileFrame` on.
    using FrameSource = std::function<void(Sample* destination, std::int64_t fileFrame, std::int64_t frames)>;

    StretchedPlay(TimeStretcherFactory makeStretcher, int sampleRate, int channels, FrameSource source);

    // Makes the stretcher now rather than at the first play that needs it.
    // Throws AudioError when it cannot take the recording's shape.
    void prepareStretcher();

    // Starts the play, dropping whatever is left of the one before.
    void begin(std::int64_t start, std::int64_t end, int speedPercent);

    // Writes up to `maxFrames` of the play's next frames; returns how many
    // (0 once the play is complete).
    std::int64_t render(Sample* destination, std::int64_t maxFrames);

    std::int64_t outputFrames() const noexcept { return outputFrames_; }
    std::int64_t produced() const noexcept { return produced_; }
    bool finished() const noexcept { return produced_ >= outputFrames_; }

private:
    // Frames handed to the stretcher and taken from it at a time.
    static constexpr std::int64_t kBlockFrames = 1024;

    void feedBlock();
    void readBackwards(Sample* destination, std::int64_t lastFrame, std::int64_t frames);

    TimeStretcherFactory makeStretcher_;
    std::unique_ptr<TimeStretcher> stretcher_;
    const int sampleRate_;
    const std::size_t channels_;
    FrameSource source_;

    std::int64_t start_ = 0;
    std::int64_t frames_ = 0;
    int speedPercent_ = kNormalSpeedPercent;
    std::int64_t outputFrames_ = 0;
    std::int64_t produced_ = 0;
    std::int64_t fed_ = 0; // frames of the play, then of its mirror, handed to the stretcher

    std::vector<Sample> samples_;
    std::vector<float> input_;
    std::vector<float> output_;
};

} // namespace hollisk::audio
