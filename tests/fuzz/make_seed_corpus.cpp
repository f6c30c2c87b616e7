// Writes the fuzzer's seed corpus into the folder given: every small file of
// the test suite's generated corpus, and the first bytes of the large ones.

#include "recording_corpus.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    constexpr std::uintmax_t kMaxSeedBytes = 64 * 1024;
    const fs::path out = argv[1];
    const fs::path scratch = out / ".scratch";
    try {
        fs::create_directories(scratch);
        int count = 0;
        int made = 0;
        for (const hollisk::audio::corpus::Entry& entry : hollisk::audio::corpus::entries()) {
            if (entry.fileName.front() == '/') {
                continue;
            }
            const fs::path folder = scratch / std::to_string(made++);
            fs::create_directory(folder);
            const fs::path path = folder / "recording";
            entry.make(path.string());
            std::error_code error;
            if (!fs::is_regular_file(fs::symlink_status(path, error))) {
                continue;
            }
            std::ifstream in(path, std::ios::binary);
            std::string bytes(kMaxSeedBytes, '\0');
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            bytes.resize(static_cast<std::size_t>(in.gcount()));
            std::ofstream(out / ("seed-" + std::to_string(count++)), std::ios::binary) << bytes;
        }
        fs::remove_all(scratch);
        std::printf("%d seeds in %s\n", count, out.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
