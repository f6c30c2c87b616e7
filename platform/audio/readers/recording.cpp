#include "platform/audio/readers/recording.h"

#include "platform/audio/readers/ffmpeg_reader.h"
#include "platform/audio/readers/quoted_file_name.h"
#include "platform/audio/readers/reader_refusal.h"
#include "platform/audio/readers/sndfile_reader.h"
#include "platform/audio/readers/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace hollisk::audio {
namespace {

// The readers in the order a file is offered to them: the first knows its
// formats by their contents and says why it takes no others; the second
// reads much of what the first does not.
constexpr ReaderFactory kReaders[] = {openWithSndfile, openWithFfmpeg};

std::string systemReason(int error) { return std::generic_category().message(error); }

// Opens the path once and judges what was opened, never the path again, so
// nothing swapped in meanwhile can be read or block. O_NONBLOCK keeps the
// open of a FIFO or a device from waiting; a regular file ignores it.
UniqueFd openRegularFile(const std::string& path, const std::string& name, std::int64_t& size)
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
    size = facts.st_size;
    return fd;
}

AudioError cannotPlay(const std::string& name, const std::string& reason)
{
    return AudioError(name + " cannot be played: " + reason + ".");
}

} // namespace

Recording Recording::open(const std::string& path, std::size_t decodedCacheBytes)
{
    const std::string name = quotedFileName(path);
    std::int64_t size = 0;
    UniqueFd fd = openRegularFile(path, name, size);
    const OfferedFile file{fd, size, decodedCacheBytes};
    std::string firstRefusal;
    for (const ReaderFactory reader : kReaders) {
        ReaderAnswer answer;
        try {
            answer = reader(file);
        } catch (const ReaderRefusal& refusal) {
            throw cannotPlay(name, refusal.what());
        }
        if (answer.reader) {
            if (!answer.info.notice.empty()) {
                answer.info.notice = "The recording " + name + " " + answer.info.notice;
            }
            return Recording(std::move(answer.reader), std::move(answer.info));
        }
        if (firstRefusal.empty()) {
            firstRefusal = std::move(answer.notMine);
        }
    }
    throw cannotPlay(name,
                     firstRefusal.empty() ? "it is not a recording in any format this program reads" : firstRefusal);
}

Recording::Recording(std::unique_ptr<RecordingReader> reader, RecordingInfo info) noexcept
    : reader_(std::move(reader)), info_(std::move(info))
{
}

Recording::~Recording() = default;

Recording::Recording(Recording&& other) noexcept : reader_(std::move(other.reader_)), info_(std::move(other.info_)) { }

Recording& Recording::operator=(Recording&& other) noexcept
{
    reader_ = std::move(other.reader_);
    info_ = std::move(other.info_);
    return *this;
}

bool Recording::seek(std::int64_t frame) noexcept { return reader_ && reader_->seek(frame); }

std::int64_t Recording::read(std::int16_t* destination, std::int64_t frames) noexcept
{
    return reader_ ? reader_->read(destination, frames) : 0;
}

std::int64_t Recording::read(std::int32_t* destination, std::int64_t frames) noexcept
{
    return reader_ ? reader_->read(destination, frames) : 0;
}

std::int64_t Recording::read(float* destination, std::int64_t frames) noexcept
{
    return reader_ ? reader_->read(destination, frames) : 0;
}

} // namespace hollisk::audio
