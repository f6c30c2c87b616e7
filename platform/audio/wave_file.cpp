#include "platform/audio/wave_file.h"

#include "platform/audio/wave_audio_device.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace hollisk::audio {
namespace {

// The name the user knows the file by, in quotes.
std::string quotedName(const std::string& path)
{
    std::filesystem::path file(path);
    if (!file.has_filename()) { // "folder/"
        file = file.parent_path();
    }
    const std::string name = file.filename().string();
    return "\"" + (name.empty() ? path : name) + "\"";
}

std::string systemReason(int error) { return std::generic_category().message(error); }

std::string withoutTrailingDot(std::string text)
{
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

AudioError notPlayable(const std::string& name, const std::string& reason)
{
    return AudioError(name + " is not a WAV recording that can be played (" + reason + ").");
}

bool isWaveContainer(int format)
{
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
        return true;
    default:
        return false;
    }
}

// libsndfile's short name of a container, e.g. "FLAC" or "AIFF".
std::string containerName(int format)
{
    SF_FORMAT_INFO description{};
    description.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &description, sizeof(description)) != 0 ||
        description.name == nullptr) {
        return "another kind of";
    }
    std::string name = description.name;
    if (const auto bracket = name.find(" ("); bracket != std::string::npos) {
        name.erase(bracket);
    }
    return name;
}

SampleFormat sampleFormatOf(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
        return SampleFormat::Int32;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return SampleFormat::Float32;
    default: // 8/16-bit PCM and the compressed codecs decode to 16 bits
        return SampleFormat::Int16;
    }
}

// Refuses what is not a readable, non-empty regular file, with the reason
// the user can act on; libsndfile's own messages would be vaguer.
void checkReadableFile(const std::string& path, const std::string& name)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        throw AudioError("The recording " + name + " does not exist.");
    }
    if (error) {
        throw AudioError("The recording " + name + " cannot be read: " + error.message() + ".");
    }
    if (status.type() == std::filesystem::file_type::directory) {
        throw AudioError(name + " is a folder, not a recording.");
    }
    if (status.type() != std::filesystem::file_type::regular) {
        throw AudioError(name + " is not a regular file, so it cannot be a recording.");
    }

    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throw AudioError("The recording " + name + " cannot be read: " + systemReason(errno) + ".");
    }
    struct stat facts { };
    const bool known = ::fstat(descriptor, &facts) == 0;
    const int statError = errno;
    ::close(descriptor);
    if (!known) {
        throw AudioError("The recording " + name + " cannot be read: " + systemReason(statError) + ".");
    }
    if (facts.st_size == 0) {
        throw AudioError("The recording " + name + " is empty.");
    }
}

} // namespace

WaveFile WaveFile::open(const std::string& path)
{
    const std::string name = quotedName(path);
    checkReadableFile(path, name);

    SF_INFO header{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &header);
    if (file == nullptr) {
        throw notPlayable(name, withoutTrailingDot(sf_strerror(nullptr)));
    }
    if (!isWaveContainer(header.format)) {
        sf_close(file);
        throw notPlayable(name, "it holds " + containerName(header.format) + " audio");
    }
    if (header.frames < 0 || header.samplerate <= 0 || header.channels <= 0 || header.seekable == 0) {
        sf_close(file);
        throw notPlayable(name, "its header is damaged");
    }

    WaveFileInfo info;
    info.frames = header.frames;
    info.sampleRate = header.samplerate;
    info.channels = header.channels;
    info.sampleFormat = sampleFormatOf(header.format);
    return WaveFile(file, info);
}

WaveFile::~WaveFile()
{
    if (file_ != nullptr) {
        sf_close(file_);
    }
}

WaveFile::WaveFile(WaveFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)), info_(other.info_) { }

WaveFile& WaveFile::operator=(WaveFile&& other) noexcept
{
    if (this != &other) {
        if (file_ != nullptr) {
            sf_close(file_);
        }
        file_ = std::exchange(other.file_, nullptr);
        info_ = other.info_;
    }
    return *this;
}

bool WaveFile::seek(std::int64_t frame) noexcept { return sf_seek(file_, frame, SEEK_SET) == frame; }

std::int64_t WaveFile::read(std::int16_t* destination, std::int64_t frames) noexcept
{
    return sf_readf_short(file_, destination, frames);
}

std::int64_t WaveFile::read(std::int32_t* destination, std::int64_t frames) noexcept
{
    return sf_readf_int(file_, destination, frames);
}

std::int64_t WaveFile::read(float* destination, std::int64_t frames) noexcept
{
    return sf_readf_float(file_, destination, frames);
}

} // namespace hollisk::audio
