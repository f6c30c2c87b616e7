#pragma once

#include <string>
#include <vector>

namespace hollisk::testing {

// Runs the ffmpeg tool quietly with `arguments` (after its own "-y"); true
// where it ran and succeeded. Fixtures in the containers FFmpeg reads are
// made with it at test time, so no recording is kept in the tree.
bool RunFfmpeg(const std::vector<std::string>& arguments);

} // namespace hollisk::testing
