#pragma once

#include <cstdint>
#include <string>

namespace hollisk::audio {

// What the program plays; a header outside these is refused at opening, so
// nothing downstream sizes a buffer from a rate or a channel count it never
// checked.
inline constexpr int kMinSampleRate = 1000;
inline constexpr int kMaxSampleRate = 768000;
inline constexpr int kMaxChannels = 64;
// Lengths are signed 32-bit milliseconds above this layer.
inline constexpr std::int64_t kMaxLengthMs = (std::int64_t{1} << 31) - 1;

// Why a recording of this rate, channel count and length is not played, in
// the user's words; empty where it is within what the program plays. Checked
// before anything is sized from a header.
std::string outOfBounds(int sampleRate, int channels, std::int64_t frames);

// What the user is told of a file that holds only `readable` of the
// `claimed` frames that `source` gives ("its header", "its index"), after
// the file's name: "is cut short: 2.0 s of the 4.0 s its header gives can
// be read, and only those play."
std::string cutShortNotice(std::int64_t readable, std::int64_t claimed, int sampleRate, const std::string& source);

} // namespace hollisk::audio
