#pragma once

#include "bench/timed_audio_output.h"
#include "platform/audio/wave_audio_device.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace hollisk::bench {

// Opens recordings as the system sound service does (the streaming device
// over the system's sound output) and notes when each play was requested and
// when the player first read stopped after it, so the time the loop takes to
// request the next play can be read off; its output notes when the first
// sound left the callback.
class TimedAudioService : public audio::WaveAudioService {
public:
    using Clock = std::chrono::steady_clock;

    std::unique_ptr<audio::WaveAudioDevice> open(const std::string& path) override;

    struct Record {
        std::vector<std::pair<std::int64_t, std::int64_t>> playsMs;
        std::vector<Clock::time_point> playRequested;
        std::vector<Clock::time_point> stoppedSeen; // first stopped reading after each play
        std::int64_t modeReadings = 0; // one per pass of the loop
    };
    Record record;
    std::shared_ptr<FirstSound> firstSound = std::make_shared<FirstSound>();
};

} // namespace hollisk::bench
