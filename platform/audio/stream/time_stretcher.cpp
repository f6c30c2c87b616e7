/*
 * Adapts one SoundTouch engine, which holds all the state, to TimeStretcher: configure() gives it
 * a stream shape, after which frames go in and come out at the tempo set by setSpeed().
 */
#include "platform/audio/stream/time_stretcher.h"

#include "platform/audio/wave_audio_device.h"

#include <SoundTouch.h>

#include <stdexcept>
#include <string>

namespace hollisk::audio {
namespace {

// Size alone would admit a 32-bit integer type, which turns 0.5 into 0.
static_assert(sizeof(soundtouch::SAMPLETYPE) == sizeof(float) && soundtouch::SAMPLETYPE(0.5) == 0.5f,
              "the stretcher hands SoundTouch float samples; this SoundTouch was built for another type");

// Its settings for speech: short sequences follow syllables closely, a
// narrow seek window keeps the pitch steady, and the full (not the quick)
// seek finds the best overlap on voiced sounds.
constexpr int kSequenceMs = 40;
constexpr int kSeekWindowMs = 15;
// Cross-fade between neighbouring sequences: 384 frames at 48000 Hz.
constexpr int kOverlapMs = 8;

class SoundTouchStretcher final : public TimeStretcher {
public:
    void configure(int sampleRate, int channels) override
    {
        // Checked before the casts below, where -1 would become 4294967295.
        if (sampleRate <= 0 || channels <= 0) {
            throw AudioError("The speed cannot be changed for a recording without sample rate or channels.");
        }
        // SoundTouch throws on a channel count it cannot take; callers such as the streaming
        // device catch only AudioError.
        try {
            engine_.clear();
            engine_.setSampleRate(static_cast<unsigned>(sampleRate));
            engine_.setChannels(static_cast<unsigned>(channels));
        } catch (const std::exception&) {
            throw AudioError("The speed cannot be changed for a recording of " + std::to_string(channels) +
                             " channels.");
        }
        // Non-zero lengths switch off SoundTouch's own choice by tempo.
        engine_.setSetting(SETTING_SEQUENCE_MS, kSequenceMs);
        engine_.setSetting(SETTING_SEEKWINDOW_MS, kSeekWindowMs);
        engine_.setSetting(SETTING_OVERLAP_MS, kOverlapMs);
        engine_.setSetting(SETTING_USE_QUICKSEEK, 0);
        // With pitch and rate neutral, tempo alone sets the output length.
        engine_.setPitch(1.0);
        engine_.setRate(1.0);
    }

    void reset() override { engine_.clear(); }

    void setSpeed(double speed) override { engine_.setTempo(speed); }

    void putFrames(const float* frames, std::size_t count) override
    {
        // Counts frames, not samples: 480 stereo frames read 960 floats.
        engine_.putSamples(frames, static_cast<unsigned>(count));
    }

    std::size_t receiveFrames(float* frames, std::size_t maxCount) override
    {
        // Nothing flushes the engine, so a stream's last frames need further input to push them
        // out.
        return engine_.receiveSamples(frames, static_cast<unsigned>(maxCount));
    }

private:
    soundtouch::SoundTouch engine_;
};

} // namespace

std::unique_ptr<TimeStretcher> makeSoundTouchStretcher() { return std::make_unique<SoundTouchStretcher>(); }

} // namespace hollisk::audio
