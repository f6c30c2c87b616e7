// How long a hostile file takes to open or be refused, with the program's
// own deadlines: files of tiny packets, as many as the file has bytes, whose
// every pass at opening reads them all. A DSS of one-byte long-play frames
// meets our DSS reader's 2 s pass; an AMR of one-byte "no data" frames
// after three real ones meets the 30 s survey of a stream without an index.
// Writes each file into the folder given, opens it as the program does,
// prints one table row per file and removes the file; asserts nothing.
//
// Usage: hostile_open_bench FOLDER [MEGABYTES...]   (default: 60 256)

#include "platform/audio/readers/recording.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kDssBlockBytes = 512;

// Writes `head`, then `megabytes` MiB of `pattern` repeated.
void writeFile(const std::string& path, const std::vector<char>& head, const std::vector<char>& pattern,
               std::int64_t megabytes)
{
    std::vector<char> block;
    while (block.size() < (std::size_t{1} << 20)) {
        block.insert(block.end(), pattern.begin(), pattern.end());
    }
    std::ofstream out(path, std::ios::binary);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    for (std::int64_t index = 0; index < megabytes; ++index) {
        out.write(block.data(), 1 << 20);
    }
}

// A version-2 DSS header (two blocks) in long-play mode, then blocks whose
// 6-byte header says where the first frame starts, each frame one byte of 3.
void writeDss(const std::string& path, std::int64_t megabytes)
{
    std::vector<char> header(2 * kDssBlockBytes, 0);
    header[0] = 2;
    header[1] = 'd';
    header[2] = 's';
    header[3] = 's';
    header[0x2a4] = 2;
    std::vector<char> block(kDssBlockBytes, 3);
    const char blockHeader[] = {0, 3, 10, 0, 0, 0};
    std::copy(std::begin(blockHeader), std::end(blockHeader), block.begin());
    writeFile(path, header, block, megabytes);
}

// AMR-NB: three 12.2 kbit/s frames of arbitrary bits, so that the decoder
// settles, then one-byte frames that carry no data.
void writeAmr(const std::string& path, std::int64_t megabytes)
{
    std::vector<char> head = {'#', '!', 'A', 'M', 'R', '\n'};
    std::uint32_t state = 12345;
    for (int frame = 0; frame < 3; ++frame) {
        head.push_back(0x3c);
        for (int index = 0; index < 31; ++index) {
            state = state * 1664525u + 1013904223u;
            head.push_back(static_cast<char>(state >> 24));
        }
    }
    writeFile(path, head, {0x7c}, megabytes);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: hostile_open_bench FOLDER [MEGABYTES...]\n");
        return 2;
    }
    std::vector<std::int64_t> sizes;
    for (int index = 2; index < argc; ++index) {
        sizes.push_back(std::strtoll(argv[index], nullptr, 10));
    }
    if (sizes.empty()) {
        sizes = {60, 256};
    }
    const struct {
        const char* what;
        const char* extension;
        std::function<void(const std::string&, std::int64_t)> write;
    } kinds[] = {
        {"DSS, long play, one-byte frames", ".dss", writeDss},
        {"AMR-NB, one-byte frames with no data", ".amr", writeAmr},
    };
    std::printf("| File | open, s | what it gets |\n|---|---:|---|\n");
    for (const auto& kind : kinds) {
        for (const std::int64_t megabytes : sizes) {
            const std::string path =
                (std::filesystem::path(argv[1]) / ("hostile-" + std::to_string(megabytes) + kind.extension)).string();
            kind.write(path, megabytes);
            const auto start = std::chrono::steady_clock::now();
            std::string outcome;
            try {
                const hollisk::audio::Recording file = hollisk::audio::Recording::open(path);
                outcome = "opens, " + std::to_string(file.info().frames) + " frames";
            } catch (const hollisk::audio::AudioError& error) {
                outcome = error.what();
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            std::printf("| %s, %lld MB | %.2f | %s |\n", kind.what, static_cast<long long>(megabytes), took.count(),
                        outcome.c_str());
            std::fflush(stdout);
            std::filesystem::remove(path);
        }
    }
    return 0;
}
