#pragma once

#include <cstdint>
#include <vector>

namespace hollisk::bench {

struct Play {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;

    std::int64_t lengthMs() const { return toMs - fromMs; }
    bool operator==(const Play&) const = default;
};

struct ChainSettings {
    std::int64_t lengthMs = 6000;
    int iterations = 3;
    std::int64_t incrementMs = 3000;
};

// The plays of one run from the start of a recording of mediaLengthMs: each
// segment played `iterations` times, cut at the end of the recording, the
// next one starting `incrementMs` further on, until a start reaches the end.
// The chain both players are asked to play; the increment must be positive.
std::vector<Play> SegmentChain(const ChainSettings& settings, std::int64_t mediaLengthMs);

// The audio of the first `count` plays, in seconds.
double SecondsOfPlays(const std::vector<Play>& plays, std::size_t count);

} // namespace hollisk::bench
