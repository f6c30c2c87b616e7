#include "platform/audio/wave_file.h"

#include "platform/audio/ffmpeg_reader.h"
#include "platform/audio/recording_bounds.h"
#include "platform/audio/sndfile_reader.h"
#include "platform/audio/unique_fd.h"
#include "platform/audio/wave_audio_device.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

} // namespace

std::string quotedFileName(const std::string& path)
{
    std::filesystem::path file(path);
    if (!file.has_filename()) { // "folder/"
        file = file.parent_path();
    }
    const std::string name = file.filename().string();
    return "\"" + (name.empty() ? path : name) + "\"";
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
        throw libraryRefusal(name, refused);
    }
    // Closes the handle on every refusal below.
    const auto refuse = [file](const AudioError& error) {
        sf_close(file);
        return error;
    };

    if (header.channels <= 0 || header.samplerate <= 0 || header.frames < 0) {
        throw refuse(cannotPlay(name, "its header is damaged"));
    }
    if (header.frames == SF_COUNT_MAX) {
        // What libsndfile says of an Ogg stream whose last page is missing.
        throw refuse(cannotPlay(name, "its length cannot be found; the file may have been cut short"));
    }
    if (const std::string problem = outOfBounds(header.samplerate, header.channels, header.frames); !problem.empty()) {
        throw refuse(cannotPlay(name, problem));
    }

    WaveFileInfo info;
    info.frames = header.frames;
    info.sampleRate = header.samplerate;
    info.channels = header.channels;
    info.sampleFormat = sndfileSampleFormat(header);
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
