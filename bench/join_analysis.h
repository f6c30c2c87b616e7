#pragma once

#include "bench/speech_like_recording.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hollisk::bench {

// What the output of a run shows about its joins, found by locating each
// play's frames in the output exactly.
struct JoinReport {
    int plays = 0;
    int playsFound = 0;
    std::int64_t silenceFramesTotal = 0; // inserted between plays
    std::int64_t silenceFramesLargest = 0;
    std::int64_t zeroFramesBetween = 0; // of those, the frames that are silent in every channel
    int largestStepAtJoin = 0; // in the output, around each join
    int largestRawStepAtJoin = 0; // what a plain cut would have made
    bool interiorsExact = true; // every frame away from the edges is the recording's own
    std::int64_t dropoutFrames = 0; // silent frames inside the plays where the recording has sound
    std::string problem;
};

// plays: the ranges in frames, in the order they were requested.
// edgeFrames: how far from a play's ends the output may differ from the recording.
// tolerance: how far a sample may be from the recording's and still match,
// for a player that converts what it plays; 0 matches exactly.
JoinReport AnalyseJoins(const SpeechLikeRecording& recording, const std::vector<std::int16_t>& output,
                        const std::vector<std::pair<std::int64_t, std::int64_t>>& plays, std::int64_t edgeFrames,
                        int tolerance = 0);

} // namespace hollisk::bench
