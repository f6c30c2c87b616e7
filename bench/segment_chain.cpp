/*
 * Works out which stretches of a recording get played, in order, and how much audio the leading
 * part of such a list holds.
 */
#include "bench/segment_chain.h"

#include <algorithm>

namespace hollisk::bench {

std::vector<Play> SegmentChain(const ChainSettings& settings, std::int64_t mediaLengthMs)
{
    std::vector<Play> plays;
    for (std::int64_t start = 0; start < mediaLengthMs; start += settings.incrementMs) {
        // With the default settings, 7000 ms gives 0-6000, 3000-7000 and 6000-7000, three times
        // each.
        const std::int64_t end = std::min(start + settings.lengthMs, mediaLengthMs);
        for (int i = 0; i < settings.iterations; ++i)
            plays.push_back({start, end});
    }
    return plays;
}

double SecondsOfPlays(const std::vector<Play>& plays, std::size_t count)
{
    std::int64_t ms = 0;
    for (std::size_t i = 0; i < std::min(count, plays.size()); ++i)
        ms += plays[i].lengthMs();
    return static_cast<double>(ms) / 1000.0;
}

} // namespace hollisk::bench
