/*
 * Builds a stereo 16-bit recording of the requested length by writing at most ten seconds of sound
 * and then stretching the file in place. MakeLongRecording drives the steps in order:
 * writeSoundHead creates the file, extendTo finds the header's size fields and grows the data
 * chunk, lackOfSpace looks at the disk, and framesAsRead has libsndfile confirm the result. The
 * helpers share nothing but the path, so each reopens or re-examines the file. Failures while the
 * file is being made end up in the result's note, with ready left false.
 */
#include "bench/long_recordings.h"

#include "bench/speech_like_recording.h"
#include "tests/support/wav_writer.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace hollisk::bench {

namespace {

constexpr int Rate = 44100;
constexpr int Channels = 2;
// Two bytes a sample, so a stereo frame takes 4 bytes and a second of sound 176400.
constexpr std::int64_t FrameBytes = 2 * Channels;
// Upper limit on the sound written; a recording no longer than this needs no extending.
constexpr double SoundSeconds = 10;

// Where the size fields of a WAV-family header are.
struct HeaderLayout {
    // Both offsets count from the start of the file and point at a chunk's id, so the chunk's body
    // begins 8 bytes later. -1 means not found.
    std::int64_t ds64 = -1; // RF64 only: start of the ds64 chunk
    std::int64_t dataChunk = -1; // start of the data chunk's id
};

std::uint32_t readLe32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Looks only at the first 4096 bytes. After a failed or short read, whatever was not reached stays
// -1, which extendTo treats as an error.
HeaderLayout findChunks(int fd)
{
    std::array<unsigned char, 4096> head{};
    const ssize_t got = pread(fd, head.data(), head.size(), 0);
    HeaderLayout layout;
    std::size_t at = 12; // past "RIFF"/"RF64", the size and "WAVE"
    // Testing got first keeps a failed read's -1 from turning into a huge unsigned size.
    while (got > 0 && at + 8 <= static_cast<std::size_t>(got)) {
        const std::string id(reinterpret_cast<const char*>(head.data() + at), 4);
        if (id == "ds64")
            layout.ds64 = static_cast<std::int64_t>(at);
        // The walk ends before the data chunk's own size is used, since in RF64 that 32-bit field
        // is only a placeholder.
        if (id == "data") {
            layout.dataChunk = static_cast<std::int64_t>(at);
            break;
        }
        const std::uint32_t size = readLe32(head.data() + at + 4);
        // Chunk bodies are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1U);
    }
    return layout;
}

// Stores the lowest `bytes` bytes (8 at most), least significant first: 0x1234 in 4 bytes becomes
// 34 12 00 00. A partial write counts as failure.
bool writeLe(int fd, std::int64_t offset, std::uint64_t value, int bytes)
{
    std::array<unsigned char, 8> out{};
    for (int i = 0; i < bytes; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
    return pwrite(fd, out.data(), static_cast<std::size_t>(bytes), offset) == bytes;
}

// Writes the sound that starts the recording; returns its frames.
std::int64_t writeSoundHead(const std::string& path, Container container, double seconds)
{
    const SpeechLikeRecording sound = MakeSpeechLikeRecording(std::min(seconds, SoundSeconds), Rate, Channels);
    testing::WriteWav16(path, Channels, Rate, sound.samples,
                        container == Container::Rf64 ? testing::WavContainer::Rf64 : testing::WavContainer::Wav);
    return sound.frames();
}

// Makes the data chunk `frames` long, the new part a hole, and patches the
// sizes. The data chunk must be the last one, holding `writtenFrames`.
void extendTo(const std::string& path, Container container, std::int64_t writtenFrames, std::int64_t frames)
{
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot reopen " + path);
    const HeaderLayout layout = findChunks(fd);
    struct stat facts { };
    fstat(fd, &facts);
    const std::int64_t dataStart = layout.dataChunk + 8;
    // The data chunk must reach exactly to the end of the file: 441000 frames need 1764000 bytes
    // after dataStart. If another chunk followed, growing the file would turn it into sound.
    if (layout.dataChunk < 0 || (container == Container::Rf64 && layout.ds64 < 0) ||
        facts.st_size - dataStart != writtenFrames * FrameBytes) {
        close(fd);
        throw std::runtime_error("unexpected header layout in " + path);
    }
    const std::int64_t dataBytes = frames * FrameBytes;
    const std::int64_t total = dataStart + dataBytes;
    bool ok = ftruncate(fd, total) == 0;
    if (container == Container::Wav) {
        // The size at offset 4 leaves out the 8 bytes before the form type. Both fields are 32
        // bits wide, so a plain WAV ends just under 4 GiB, about 6.7 hours here.
        ok = ok && writeLe(fd, 4, static_cast<std::uint64_t>(total - 8), 4) &&
            writeLe(fd, layout.dataChunk + 4, static_cast<std::uint64_t>(dataBytes), 4);
    } else {
        ok = ok && writeLe(fd, layout.ds64 + 8, static_cast<std::uint64_t>(total - 8), 8) &&
            writeLe(fd, layout.ds64 + 16, static_cast<std::uint64_t>(dataBytes), 8) &&
            writeLe(fd, layout.ds64 + 24, static_cast<std::uint64_t>(frames), 8);
    }
    // Saved before close(), which may overwrite errno.
    const int error = errno;
    close(fd);
    if (!ok)
        throw std::runtime_error("cannot extend " + path + ": " + std::strerror(error));
}

std::optional<std::string> lackOfSpace(const std::string& path, std::int64_t bytes)
{
    struct stat facts { };
    stat(path.c_str(), &facts);
    // st_blocks counts units of 512 bytes, whatever the file system's block size.
    const auto allocated = static_cast<std::int64_t>(facts.st_blocks) * 512;
    struct statvfs disk { };
    statvfs(path.c_str(), &disk);
    const auto freeBytes = static_cast<std::int64_t>(disk.f_bavail) * static_cast<std::int64_t>(disk.f_frsize);
    // A file system without holes would need every byte; ftruncate() only
    // succeeded if it holds them, but the benchmark should not fill a disk.
    if (allocated > bytes / 2 && freeBytes < bytes)
        return "the disk cannot hold it: " + std::to_string(bytes >> 20) + " MB, " + std::to_string(freeBytes >> 20) +
            " MB free, and no sparse files";
    return std::nullopt;
}

std::int64_t framesAsRead(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return -1;
    sf_close(file);
    return info.frames;
}

} // namespace

LongRecording MakeLongRecording(const std::string& folder, const std::string& label, double seconds,
                                Container container)
{
    LongRecording recording;
    recording.label = label;
    recording.seconds = seconds;
    recording.path = folder + "/" + label + (container == Container::Rf64 ? ".rf64.wav" : ".wav");
    // Rounded, not cut off, so that a product just under a whole number does not lose a frame;
    // this count is what the finished file is checked against.
    const auto frames = static_cast<std::int64_t>(std::llround(seconds * Rate));
    try {
        const std::int64_t written = writeSoundHead(recording.path, container, seconds);
        if (frames > written)
            extendTo(recording.path, container, written, frames);
        recording.bytes = static_cast<std::int64_t>(std::filesystem::file_size(recording.path));
        if (const auto lack = lackOfSpace(recording.path, recording.bytes)) {
            std::filesystem::remove(recording.path);
            recording.note = *lack;
            return recording;
        }
    } catch (const std::exception& e) {
        std::filesystem::remove(recording.path);
        recording.note = e.what();
        return recording;
    }
    // A file libsndfile cannot open gives -1 here, which ends in the note below. On a mismatch the
    // file stays on disk, unlike after the failures above.
    recording.frames = framesAsRead(recording.path);
    recording.ready = recording.frames == frames;
    if (!recording.ready)
        recording.note =
            "libsndfile reads " + std::to_string(recording.frames) + " frames, not " + std::to_string(frames);
    return recording;
}

} // namespace hollisk::bench
