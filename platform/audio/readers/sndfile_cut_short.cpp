#include "platform/audio/readers/sndfile_cut_short.h"

#include "platform/audio/readers/sndfile_open.h"

#include <sndfile.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace hollisk::audio {
namespace {

// Frames decoded at a time while counting what a file cut short holds.
constexpr std::int64_t kScratchFrames = 2048;

// From `frame`, the frames that read through a handle of its own (as a
// failed seek can leave a decoder unable to seek again): at most one, or all
// to the end.
std::int64_t framesReadFrom(int fd, std::int64_t frame, bool toTheEnd, std::vector<std::int16_t>& scratch)
{
    SF_INFO header{};
    SNDFILE* file = openFromStart(fd, header);
    if (file == nullptr) {
        return 0;
    }
    const auto channels = static_cast<std::size_t>(std::max(header.channels, 1));
    scratch.resize(static_cast<std::size_t>(kScratchFrames) * channels);
    std::int64_t read = 0;
    if (sf_seek(file, frame, SEEK_SET) == frame) {
        for (sf_count_t got = 0; (got = sf_readf_short(file, scratch.data(), toTheEnd ? kScratchFrames : 1)) > 0;) {
            read += got;
            if (!toTheEnd) {
                break;
            }
        }
    }
    sf_close(file);
    return read;
}

} // namespace

// Whether an Ogg file was cut short: its last page must end where the file
// ends and carry the end-of-stream flag. A page is at most 65307 bytes, so
// the last one starts within that much of the end.
bool oggCutShort(int fd)
{
    char magic[4] = {};
    struct stat facts { };
    if (::pread(fd, magic, sizeof magic, 0) != sizeof magic || std::memcmp(magic, "OggS", 4) != 0 ||
        ::fstat(fd, &facts) != 0) {
        return false;
    }
    constexpr off_t kLongestPage = 27 + 255 + 255 * 255;
    const off_t from = std::max<off_t>(facts.st_size - kLongestPage, 0);
    std::vector<unsigned char> tail(static_cast<std::size_t>(facts.st_size - from));
    if (::pread(fd, tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size())) {
        return false;
    }
    for (std::size_t at = tail.size(); at-- > 0;) {
        const unsigned char* page = tail.data() + at;
        const std::size_t left = tail.size() - at;
        if (left < 27 || std::memcmp(page, "OggS", 4) != 0 || left < 27u + page[26]) {
            continue;
        }
        std::size_t length = 27u + page[26];
        for (std::size_t segment = 0; segment < page[26]; ++segment) {
            length += page[27 + segment];
        }
        if (length == left) {
            return (page[5] & 0x04) == 0; // the last page, unless it ends the stream
        }
    }
    return true; // no page ends where the file does
}

// FLAC's header (STREAMINFO) holds the length the encoder wrote; a file cut
// short after it has fewer frames, and libsndfile would hand out silence for
// the rest. The last few seconds are decoded and counted: a seek into a last
// frame that is missing takes libFLAC seconds, one further back a
// millisecond. Where even those are missing, the last frame that reads is
// searched for below them, in halves, and the frames from there counted.
std::int64_t readableFrames(int fd, std::int64_t claimed)
{
    constexpr std::int64_t kCountedFrames = std::int64_t{1} << 17;
    std::vector<std::int16_t> scratch;
    const std::int64_t tail = std::max<std::int64_t>(claimed - kCountedFrames, 0);
    if (const std::int64_t read = framesReadFrom(fd, tail, true, scratch); read > 0 || claimed == 0) {
        return std::min(tail + read, claimed);
    }
    std::int64_t readable = -1; // the last frame found to read
    std::int64_t missing = tail; // the first frame found not to
    while (missing - readable > 1) {
        const std::int64_t middle = readable + (missing - readable) / 2;
        (framesReadFrom(fd, middle, false, scratch) == 1 ? readable : missing) = middle;
    }
    if (readable < 0) {
        return 0;
    }
    return std::min(readable + std::max<std::int64_t>(framesReadFrom(fd, readable, true, scratch), 1), claimed);
}

// How many bytes of MPEG audio the file holds and how many its Xing or Info
// frame (the one an encoder writes first, with the frame count libsndfile
// reports as the length) says it should: nothing where it has no such frame.
std::optional<std::pair<std::int64_t, std::int64_t>> mpegBytesHeldAndClaimed(int fd)
{
    struct stat facts { };
    unsigned char head[10] = {};
    if (::fstat(fd, &facts) != 0 || ::pread(fd, head, sizeof head, 0) != sizeof head) {
        return std::nullopt;
    }
    off_t start = 0; // past an ID3v2 tag, whose size is in 7-bit bytes
    if (std::memcmp(head, "ID3", 3) == 0) {
        start = 10 + ((head[6] & 0x7f) << 21 | (head[7] & 0x7f) << 14 | (head[8] & 0x7f) << 7 | (head[9] & 0x7f)) +
            ((head[5] & 0x10) != 0 ? 10 : 0);
    }
    unsigned char frame[64] = {};
    if (::pread(fd, frame, sizeof frame, start) != sizeof frame || frame[0] != 0xff || (frame[1] & 0xe0) != 0xe0) {
        return std::nullopt;
    }
    const bool mpeg1 = (frame[1] & 0x18) == 0x18;
    const bool mono = (frame[3] & 0xc0) == 0xc0;
    const std::size_t at = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    if (std::memcmp(frame + at, "Xing", 4) != 0 && std::memcmp(frame + at, "Info", 4) != 0) {
        return std::nullopt;
    }
    const auto word = [&frame](std::size_t from) {
        return std::int64_t{frame[from]} << 24 | frame[from + 1] << 16 | frame[from + 2] << 8 | frame[from + 3];
    };
    const std::int64_t flags = word(at + 4);
    if ((flags & 0x2) == 0) {
        return std::nullopt; // no byte count
    }
    const std::int64_t claimed = word(at + 8 + ((flags & 0x1) != 0 ? 4 : 0));
    return std::pair{static_cast<std::int64_t>(facts.st_size - start), claimed};
}

// The frames an MP3 cut short holds, its Xing frame's count being `claimed`
// for `bytes.second` bytes of which it holds `bytes.first`: counted to the
// end from the share of the length those bytes make, or a little before it
// where that share does not read (a variable bit rate).
std::int64_t mpegFramesHeld(int fd, std::int64_t claimed, std::pair<std::int64_t, std::int64_t> bytes)
{
    std::vector<std::int16_t> scratch;
    auto from = static_cast<std::int64_t>(static_cast<double>(claimed) * static_cast<double>(bytes.first) /
                                          static_cast<double>(bytes.second));
    for (int tries = 0; from > 0 && tries < 8; ++tries, from -= from / 8) {
        if (const std::int64_t read = framesReadFrom(fd, from, true, scratch); read > 0) {
            return std::min(from + read, claimed);
        }
    }
    return 0;
}

} // namespace hollisk::audio
