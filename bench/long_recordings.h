#pragma once

#include <cstdint>
#include <string>

namespace hollisk::bench {

enum class Container { Wav, Rf64 };

// A recording of any length made in moments: its first seconds are real
// (speech-like) sound written by libsndfile, the rest a hole in a sparse
// file with the header's sizes patched to cover it. Loading reads the
// header only, and a player starting at 0 hears the real sound first.
struct LongRecording {
    std::string label; // "1 min", "1 h", ...
    double seconds = 0;
    std::string path;
    std::int64_t bytes = 0; // the file's apparent size
    std::int64_t frames = 0; // as libsndfile reads the header
    bool ready = false;
    std::string note; // why it was not made, when it was not
};

LongRecording MakeLongRecording(const std::string& folder, const std::string& label, double seconds,
                                Container container);

} // namespace hollisk::bench
