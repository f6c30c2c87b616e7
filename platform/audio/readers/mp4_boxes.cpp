/*
 * Walks the boxes in a stretch of a file by reading only their headers, each step starting where
 * the last box ended. The search for a `moov` runs this walk over the whole file and, if it finds
 * none, looks at the type the walk stopped on.
 */
#include "platform/audio/readers/mp4_boxes.h"

#include <unistd.h>

namespace hollisk::audio {

std::optional<Box> Boxes::next()
{
    if (at_ + 8 > end_ || count_ >= most_) {
        return std::nullopt;
    }
    ++count_;
    std::uint8_t header[16];
    // Near the file's end fewer than 16 bytes can come back; 8 are enough for the short header.
    const ssize_t got = ::pread(fd_, header, sizeof header, at_);
    if (got < 8) {
        return std::nullopt;
    }
    std::uint64_t length = be32(header);
    std::int64_t headerBytes = 8;
    stoppedAt_ = be32(header + 4); // until the box is taken
    if (length == 1) {
        if (got < 16) {
            return std::nullopt;
        }
        length = be64(header + 8);
        headerBytes = 16;
    } else if (length == 0) {
        length = static_cast<std::uint64_t>(end_ - at_);
    }
    // At least the header's length, so each box taken moves the walk forward.
    if (length < static_cast<std::uint64_t>(headerBytes) || length > static_cast<std::uint64_t>(end_ - at_)) {
        at_ = end_;
        return std::nullopt;
    }
    Box box{stoppedAt_, at_ + headerBytes, at_ + static_cast<std::int64_t>(length)};
    stoppedAt_ = 0;
    at_ = box.end;
    return box;
}

bool mp4IndexMissing(int fd, std::int64_t size)
{
    Boxes top(fd, 0, size);
    while (const std::optional<Box> box = top.next()) {
        if (box->type == fourCc("moov")) {
            return false;
        }
    }
    return top.stoppedAt() != fourCc("moov"); // a `moov` cut short is there all the same
}

} // namespace hollisk::audio
