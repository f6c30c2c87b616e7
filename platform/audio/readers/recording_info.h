#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace hollisk::audio {

// How samples travel from the recording to the output. Each recording is
// played in the type its own samples fit without loss.
enum class SampleFormat {
    Int16, // 8/16-bit PCM and compressed codecs
    Int32, // 24/32-bit PCM
    Float32, // float and double
};

// What opening a recording found.
struct RecordingInfo {
    std::int64_t frames = 0;
    int sampleRate = 0;
    int channels = 0;
    SampleFormat sampleFormat = SampleFormat::Int16;
    // What the user is to be told of a file that opens all the same (that it
    // is cut short, and how much of it plays); empty for most.
    std::string notice;
};

// A recording that cannot be opened, or a sound output that cannot be used.
// what() is written for the user: it names the file or the output and says
// plainly what is wrong.
class AudioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace hollisk::audio
