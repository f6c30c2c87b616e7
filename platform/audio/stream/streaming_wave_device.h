#pragma once

#include "platform/audio/output/audio_output.h"
#include "platform/audio/wave_audio_device.h"

#include <cstdint>
#include <memory>
#include <string>

namespace hollisk::audio {

// A recording played through an AudioOutput: a reader thread streams the
// queued ranges from the file into a small lock-free ring, and the output's
// callback plays them back to back.
class StreamingWaveDevice : public WaveAudioDevice {
public:
    // True once the reader holds at least `frames` frames ahead of the
    // output, or every frame still queued, or can do no more until the
    // output takes frames; never before it has laid what follows a change
    // of speed. Lets a caller that drives the output faster than
    // real time wait for the reader instead of causing an underrun.
    virtual bool hasReadAhead(std::int64_t frames) const = 0;
};

// Opens the recording (header only). The output is made with `makeOutput`
// and opened at the first play.
std::unique_ptr<StreamingWaveDevice> openStreamingWaveDevice(const std::string& path, AudioOutputFactory makeOutput);

} // namespace hollisk::audio
