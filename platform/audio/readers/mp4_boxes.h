#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace hollisk::audio {

constexpr std::uint32_t fourCc(const char (&name)[5])
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24 |
        static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
        static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8 |
        static_cast<std::uint32_t>(static_cast<unsigned char>(name[3]));
}

inline std::uint32_t be16(const std::uint8_t* at) { return static_cast<std::uint32_t>(at[0]) << 8 | at[1]; }
inline std::uint32_t be32(const std::uint8_t* at) { return be16(at) << 16 | be16(at + 2); }
inline std::uint64_t be64(const std::uint8_t* at) { return static_cast<std::uint64_t>(be32(at)) << 32 | be32(at + 4); }

// A box's type and where its contents lie in the file.
struct Box {
    std::uint32_t type = 0;
    std::int64_t begin = 0; // after the header
    std::int64_t end = 0;

    std::int64_t size() const noexcept { return end - begin; }
};

// The boxes in a file's part [begin, end), read from their headers only:
// a 32-bit size, or 1 and a 64-bit one after the type, or 0 for a box that
// runs to the part's end. A size is judged against what is left of the part
// before anything is added to it, so no size, however large, can overflow.
class Boxes {
public:
    Boxes(int fd, std::int64_t begin, std::int64_t end, int most = std::numeric_limits<int>::max())
        : fd_(fd), at_(begin), end_(end), most_(most)
    {
    }

    // The next box; nothing at the end, after `most` boxes, or where a
    // header is damaged or runs past the part (which then ends).
    std::optional<Box> next();

    // The type of the box whose header ended the walk for its size; 0
    // where the walk did not end so.
    std::uint32_t stoppedAt() const noexcept { return stoppedAt_; }

private:
    int fd_;
    std::int64_t at_;
    std::int64_t end_;
    int most_;
    int count_ = 0;
    std::uint32_t stoppedAt_ = 0;
};

// True where the top-level boxes of an MP4 file hold no `moov`: the app
// that recorded it stopped before writing the index.
bool mp4IndexMissing(int fd, std::int64_t size);

} // namespace hollisk::audio
