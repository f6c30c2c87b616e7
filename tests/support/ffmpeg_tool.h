#pragma once

#include <string>
#include <vector>

namespace hollisk::testing {

// Runs the ffmpeg tool quietly with `arguments` (after its own "-y"); true
// where it ran and succeeded. Fixtures in the containers FFmpeg reads are
// made with it at test time, so no recording is kept in the tree.
bool RunFfmpeg(const std::vector<std::string>& arguments);

// The tool's input for `seconds` of a tone with a little noise on each
// channel, so that a lossy codec codes noise bands too and no two nearby
// frames are alike; and for a small test picture.
std::vector<std::string> ToneInput(int rate, int channels, double seconds);
std::vector<std::string> VideoInput(double seconds);

// Two lists of the tool's arguments, one after the other.
std::vector<std::string> operator+(std::vector<std::string> left, const std::vector<std::string>& right);

} // namespace hollisk::testing
