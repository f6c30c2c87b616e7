#pragma once

#include <stdexcept>
#include <string>

namespace hollisk::audio {

// Why a reader that knows the file's kind cannot play it, in the user's
// words and without the file's name, which the Recording adds: "its header
// is damaged (FFmpeg: Invalid data found when processing input)".
class ReaderRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The user's reason first; the library's own wording, which speaks of its
// internals, only as a detail after it, where there is one.
std::string reasonWithDetail(const std::string& reason, const char* library, const std::string& detail);

} // namespace hollisk::audio
