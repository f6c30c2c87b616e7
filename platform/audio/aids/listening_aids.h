#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace hollisk::audio {

// Which side of a recording is heard. A chosen side plays on every output
// channel; a mono recording plays as it is whatever the choice.
enum class ChannelChoice : std::uint8_t { Both, Left, Right };

// How the plays are made easier to hear, on top of the speed: a gain, a
// speech filter (a high-pass for rumble and hum, then noise reduction) and
// one side only. All off plays the recording's own samples.
struct ListeningAids {
    static constexpr int MaxGainDb = 24;
    static constexpr int GainStepDb = 3;

    int gainDb = 0; // 0 to MaxGainDb, on a step
    bool speechFilter = false;
    ChannelChoice channel = ChannelChoice::Both;

    bool operator==(const ListeningAids&) const = default;

    bool isPlain() const noexcept { return gainDb == 0 && !speechFilter && channel == ChannelChoice::Both; }
    // The limiter runs wherever the level can rise above the recording's own.
    bool needsLimiter() const noexcept { return gainDb > 0 || speechFilter; }
    double gainFactor() const noexcept { return std::pow(10.0, gainDb / 20.0); }

    // The nearest step within the range.
    static int nearestGainDb(int db) noexcept
    {
        const int clamped = std::clamp(db, 0, MaxGainDb);
        return (clamped + GainStepDb / 2) / GainStepDb * GainStepDb;
    }
};

// The aids as the GUI thread last set them, read by the reader thread as it
// begins each play. One word, so a reader never sees half of a change.
class ListeningAidMarks {
public:
    void store(const ListeningAids& aids) noexcept
    {
        const auto word = static_cast<std::uint32_t>(ListeningAids::nearestGainDb(aids.gainDb)) |
            (aids.speechFilter ? 1u << 8 : 0u) | (static_cast<std::uint32_t>(aids.channel) << 9);
        word_.store(word, std::memory_order_release);
    }

    ListeningAids load() const noexcept
    {
        const std::uint32_t word = word_.load(std::memory_order_acquire);
        ListeningAids aids;
        aids.gainDb = static_cast<int>(word & 0xffu);
        aids.speechFilter = (word >> 8 & 1u) != 0;
        aids.channel = static_cast<ChannelChoice>(word >> 9 & 3u);
        return aids;
    }

private:
    std::atomic<std::uint32_t> word_{0};
};

} // namespace hollisk::audio
