#include "platform/audio/readers/quoted_file_name.h"

#include <filesystem>

namespace hollisk::audio {

std::string quotedFileName(const std::string& path)
{
    std::filesystem::path file(path);
    if (!file.has_filename()) { // "folder/"
        file = file.parent_path();
    }
    std::string name = file.filename().string();
    if (name.empty()) {
        name = path;
    }
    // A message stays short whatever the name: a long one keeps its start
    // and its end, cut between UTF-8 characters.
    constexpr std::size_t kShownBytes = 64;
    if (name.size() > kShownBytes) {
        const auto continues = [&name](std::size_t at) { return (name[at] & 0xC0) == 0x80; };
        std::size_t headEnd = kShownBytes / 2;
        while (headEnd > 0 && continues(headEnd)) {
            --headEnd;
        }
        std::size_t tailStart = name.size() - kShownBytes / 2;
        while (tailStart < name.size() && continues(tailStart)) {
            ++tailStart;
        }
        name = name.substr(0, headEnd) + "\u2026" + name.substr(tailStart);
    }
    return "\"" + name + "\"";
}

} // namespace hollisk::audio
