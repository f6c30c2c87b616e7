#pragma once

#include <cstdint>
#include <string>

namespace hollisk::audio {

// Why a recording of this rate, channel count and length is not played, in
// the user's words; empty where it is within what the program plays. Checked
// before anything is sized from a header.
std::string outOfBounds(int sampleRate, int channels, std::int64_t frames);

} // namespace hollisk::audio
