#pragma once

#include "platform/audio/wave_audio_device.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace hollisk::bench {

// Passes everything to the system sound service and notes when each play was
// requested and when the player first read stopped after it, so the time the
// loop takes to request the next play can be read off.
class TimedAudioService : public audio::WaveAudioService {
public:
    using Clock = std::chrono::steady_clock;

    TimedAudioService() : system_(audio::makeSystemAudioService()) {}

    std::unique_ptr<audio::WaveAudioDevice> open(const std::string& path) override;

    struct Record {
        std::vector<std::pair<std::int64_t, std::int64_t>> playsMs;
        std::vector<Clock::time_point> playRequested;
        std::vector<Clock::time_point> stoppedSeen; // first stopped reading after each play
        std::int64_t modeReadings = 0;              // one per pass of the loop
    };
    Record record;

private:
    std::unique_ptr<audio::WaveAudioService> system_;
};

} // namespace hollisk::bench
