#include "platform/audio/wave_file.h"

#include "platform/audio/readers/ffmpeg_reader.h"
#include "platform/audio/readers/sndfile_reader.h"
#include "platform/audio/recording_bounds.h"
#include "platform/audio/unique_fd.h"
#include "platform/audio/wave_audio_device.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace hollisk::audio {
namespace {

std::string systemReason(int error) { return std::generic_category().message(error); }

std::string withoutTrailingDot(std::string text)
{
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

// The user's reason first; libsndfile's own wording, which speaks of its
// internals, only as a detail after it.
AudioError cannotPlay(const std::string& name, const std::string& reason, const std::string& detail = {})
{
    std::string text = name + " cannot be played: " + reason;
    if (!detail.empty()) {
        text += " (libsndfile: " + withoutTrailingDot(detail) + ")";
    }
    return AudioError(text + ".");
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Why libsndfile refused the file, in the user's terms. Its public codes name
// the common causes; the rest are internal codes, told apart by their text.
AudioError libraryRefusal(const std::string& name, int code)
{
    const std::string detail = sf_error_number(code);
    switch (code) {
    case SF_ERR_UNRECOGNISED_FORMAT:
        return cannotPlay(name, "it is not a recording in any format this program reads", detail);
    case SF_ERR_SYSTEM:
        return cannotPlay(name, "it could not be read", detail);
    case SF_ERR_MALFORMED_FILE:
        return cannotPlay(name, "its header is damaged", detail);
    case SF_ERR_UNSUPPORTED_ENCODING:
        return cannotPlay(name, "it uses an encoding this program cannot decode", detail);
    default:
        break;
    }
    if (contains(detail, "malloc")) {
        return cannotPlay(name, "there is not enough memory to open it", detail);
    }
    if (contains(detail, "unimplemented") || contains(detail, "not supported") || contains(detail, "unsupported")) {
        return cannotPlay(name, "it uses an encoding this program cannot decode", detail);
    }
    return cannotPlay(name, "its header is damaged or incomplete", detail);
}

// Opens the path once and judges what was opened, never the path again, so
// nothing swapped in meanwhile can be read or block. O_NONBLOCK keeps the
// open of a FIFO or a device from waiting; a regular file ignores it.
UniqueFd openRegularFile(const std::string& path, const std::string& name)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ENOENT) {
            throw AudioError("The recording " + name + " does not exist.");
        }
        throw AudioError("The recording " + name + " cannot be read: " + systemReason(error) + ".");
    }
    struct stat facts { };
    if (::fstat(fd.get(), &facts) != 0) {
        throw AudioError("The recording " + name + " cannot be read: " + systemReason(errno) + ".");
    }
    if (S_ISDIR(facts.st_mode)) {
        throw AudioError(name + " is a folder, not a recording.");
    }
    if (!S_ISREG(facts.st_mode)) {
        throw AudioError(name + " is not a regular file, so it cannot be a recording.");
    }
    if (facts.st_size == 0) {
        throw AudioError("The recording " + name + " is empty.");
    }
    return fd;
}

// Frames decoded at a time while counting what a file cut short holds.
constexpr std::int64_t kScratchFrames = 2048;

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

std::string seconds(std::int64_t frames, int rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(frames) / rate);
    return text;
}

} // namespace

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

WaveFile WaveFile::open(const std::string& path, std::size_t decodedCacheBytes)
{
    const std::string name = quotedFileName(path);
    UniqueFd fd = openRegularFile(path, name);

    SF_INFO header{};
    SNDFILE* file = openFromStart(fd.get(), header);
    if (file == nullptr) {
        const int refused = sf_error(nullptr);
        if (refused == SF_ERR_UNRECOGNISED_FORMAT || refused == SF_ERR_UNSUPPORTED_ENCODING) {
            // What libsndfile does not read, FFmpeg may.
            if (std::optional<OpenedRecording> opened = openWithFfmpeg(fd, name)) {
                return WaveFile(std::move(opened->reader), opened->info);
            }
        }
        if (refused == SF_ERR_MALFORMED_FILE && oggCutShort(fd.get())) {
            throw cannotPlay(name, "it is cut short", sf_error_number(SF_ERR_MALFORMED_FILE));
        }
        throw libraryRefusal(name, refused);
    }
    // Closes the handle on every refusal below.
    const auto refuse = [&file](const AudioError& error) {
        sf_close(file);
        return error;
    };

    if (header.channels <= 0 || header.samplerate <= 0 || header.frames < 0) {
        throw refuse(cannotPlay(name, "its header is damaged"));
    }
    if (header.frames == SF_COUNT_MAX) {
        // What libsndfile says of an Ogg stream whose last page is missing.
        throw refuse(cannotPlay(name,
                                oggCutShort(fd.get())
                                    ? "it is cut short, so its length cannot be found"
                                    : "its length cannot be found; the file may have been cut short"));
    }
    std::string notice;
    const int container = header.format & SF_FORMAT_TYPEMASK;
    // An MP3 is searched only where its Xing frame shows bytes missing: its
    // seeks decode their way from the start, so the search costs about a
    // decode of the file (0.3 s for an hour), where FLAC's costs a few
    // milliseconds. The search starts at the share of the length that the
    // bytes held make.
    const auto mpegBytes = container == SF_FORMAT_MPEG ? mpegBytesHeldAndClaimed(fd.get()) : std::nullopt;
    if (container == SF_FORMAT_FLAC || (mpegBytes && mpegBytes->first < mpegBytes->second)) {
        // Its handle shares the descriptor with those of the search.
        sf_close(file);
        file = nullptr;
        const std::int64_t claimed = header.frames;
        const std::int64_t readable =
            mpegBytes ? mpegFramesHeld(fd.get(), claimed, *mpegBytes) : readableFrames(fd.get(), claimed);
        if (readable == 0) {
            throw cannotPlay(name, "it is cut short, and none of its sound can be read");
        }
        file = openFromStart(fd.get(), header);
        if (file == nullptr) {
            throw libraryRefusal(name, sf_error(nullptr));
        }
        if (readable < claimed) {
            notice = "The recording " + name + " is cut short: " + seconds(readable, header.samplerate) + " of the " +
                seconds(claimed, header.samplerate) + " its header gives can be read, and only those play.";
            header.frames = readable;
        }
    }
    if (const std::string problem = outOfBounds(header.samplerate, header.channels, header.frames); !problem.empty()) {
        throw refuse(cannotPlay(name, problem));
    }

    WaveFileInfo info;
    info.frames = header.frames;
    info.sampleRate = header.samplerate;
    info.channels = header.channels;
    info.sampleFormat = sndfileSampleFormat(header);
    info.notice = std::move(notice);
    try {
        return WaveFile(makeSndfileReader(std::move(fd), file, header, decodedCacheBytes), info);
    } catch (const std::bad_alloc&) {
        sf_close(file);
        throw;
    }
}

WaveFile::WaveFile(std::unique_ptr<RecordingReader> reader, const WaveFileInfo& info) noexcept
    : reader_(std::move(reader)), info_(info)
{
}

WaveFile::~WaveFile() = default;

WaveFile::WaveFile(WaveFile&& other) noexcept : reader_(std::move(other.reader_)), info_(other.info_) { }

WaveFile& WaveFile::operator=(WaveFile&& other) noexcept
{
    reader_ = std::move(other.reader_);
    info_ = other.info_;
    return *this;
}

bool WaveFile::seek(std::int64_t frame) noexcept { return reader_ && reader_->seek(frame); }

std::int64_t WaveFile::read(std::int16_t* destination, std::int64_t frames) noexcept
{
    return reader_ ? reader_->read(destination, frames) : 0;
}

std::int64_t WaveFile::read(std::int32_t* destination, std::int64_t frames) noexcept
{
    return reader_ ? reader_->read(destination, frames) : 0;
}

std::int64_t WaveFile::read(float* destination, std::int64_t frames) noexcept
{
    return reader_ ? reader_->read(destination, frames) : 0;
}

} // namespace hollisk::audio
