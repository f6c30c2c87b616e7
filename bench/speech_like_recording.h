#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hollisk::bench {

// A 16-bit recording that sounds roughly like speech: a few partials under a
// syllable-rate envelope, with a little noise so that no two stretches of
// it are alike (the join analysis finds plays by matching frames exactly).
struct SpeechLikeRecording {
    int sampleRate = 44100;
    int channels = 2;
    std::vector<std::int16_t> samples; // interleaved

    std::int64_t frames() const { return static_cast<std::int64_t>(samples.size()) / channels; }
    // The largest step between two neighbouring frames of one channel.
    int largestStep() const;
};

SpeechLikeRecording MakeSpeechLikeRecording(double seconds, int sampleRate, int channels);
void WriteWav(const SpeechLikeRecording& recording, const std::string& path);

} // namespace hollisk::bench
