#include "tests/support/hand_made_recordings.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace hollisk::testing {

void WriteAmrNb(const std::string& path, int frames)
{
    std::vector<char> bytes = {'#', '!', 'A', 'M', 'R', '\n'};
    std::uint32_t state = 12345;
    for (int frame = 0; frame < frames; ++frame) {
        bytes.push_back(0x3c); // mode 7, quality bit set
        for (int index = 0; index < 31; ++index) {
            state = state * 1664525u + 1013904223u;
            bytes.push_back(static_cast<char>(state >> 24));
        }
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteDss(const std::string& path, DssMode mode, int blocks)
{
    // The header: version 2 (two blocks), an author, a start and end time as
    // yymmddhhmmss (read and checked), and the mode at 0x2a4.
    std::vector<char> bytes(1024, 0);
    const std::string magic = "\x02"
                              "dss";
    std::copy(magic.begin(), magic.end(), bytes.begin());
    const std::string author = "tests";
    std::copy(author.begin(), author.end(), bytes.begin() + 0xc);
    const std::string start = "261219090000";
    const std::string end = "261219090500";
    std::copy(start.begin(), start.end(), bytes.begin() + 0x26);
    std::copy(end.begin(), end.end(), bytes.begin() + 0x32);
    bytes[0x2a4] = mode == DssMode::StandardPlay ? 0 : 2;

    // The frames run on through the blocks, whose first 6 bytes are each a
    // header: where the first frame starting in the block starts (in 16-bit
    // words, less one where that frame is byte-swapped), whether it is, and
    // how many frames start there. An SP frame is 41 bytes, laid out in the
    // stream as 42 and 40 bytes by turns (the second swapped); an LP
    // frame's first byte says its rate, 0 in its low bits a 24-byte frame.
    constexpr std::size_t kPayload = 506;
    const std::size_t payload = static_cast<std::size_t>(blocks) * kPayload;
    std::vector<char> frames;
    std::vector<std::size_t> starts;
    std::uint32_t state = 2024;
    while (frames.size() < payload) {
        const std::size_t size = mode == DssMode::LongPlay ? 24 : (starts.size() % 2 == 0 ? 42 : 40);
        starts.push_back(frames.size());
        for (std::size_t index = 0; index < size; ++index) {
            state = state * 1664525u + 1013904223u;
            frames.push_back(static_cast<char>(state >> 24));
        }
        if (mode == DssMode::LongPlay) {
            frames[starts.back()] = static_cast<char>(frames[starts.back()] & ~3);
        }
    }
    std::size_t frame = 0;
    for (std::size_t block = 0; block < static_cast<std::size_t>(blocks); ++block) {
        const std::size_t begin = block * kPayload;
        while (starts[frame] < begin) {
            ++frame;
        }
        std::size_t count = 0;
        while (frame + count < starts.size() && starts[frame + count] < begin + kPayload) {
            ++count;
        }
        const bool swapped = mode == DssMode::StandardPlay && frame % 2 == 1;
        const std::size_t offset = 6 + starts[frame] - begin; // from the block's start
        const char header[6] = {static_cast<char>(swapped ? 0x80 : 0),
                                static_cast<char>((offset - (swapped ? 2 : 0)) / 2),
                                static_cast<char>(count),
                                0,
                                0,
                                0};
        bytes.insert(bytes.end(), std::begin(header), std::end(header));
        const auto from = frames.begin() + static_cast<std::ptrdiff_t>(begin);
        bytes.insert(bytes.end(), from, from + static_cast<std::ptrdiff_t>(kPayload));
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace hollisk::testing
