#pragma once

#include <string>

namespace hollisk::audio {

// The name the user knows a file by, without its folder, in quotes; past 64
// bytes its middle gives way to an ellipsis.
std::string quotedFileName(const std::string& path);

} // namespace hollisk::audio
