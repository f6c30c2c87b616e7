// Feeds arbitrary bytes to the recording reader through the same path the
// program opens: a file by name (a memfd, reached as /proc/self/fd/N), its
// header and bounds, a few reads, seeks back and forth. Whatever libsndfile
// does not recognise goes on to FFmpeg's probe and reader, so both readers
// are fuzzed; the seeds carry each container of both. Run with an RSS
// limit, so that an allocation sized from a header is a finding.

#include "platform/audio/readers/recording.h"
#include "platform/audio/readers/recording_bounds.h"
#include "platform/audio/wave_audio_device.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using hollisk::audio::AudioError;
using hollisk::audio::Recording;
using hollisk::audio::SampleFormat;

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

template <typename Sample> void readAround(Recording& file)
{
    const hollisk::audio::RecordingInfo& info = file.info();
    constexpr std::int64_t kBlockFrames = 1024;
    std::vector<Sample> block(static_cast<std::size_t>(kBlockFrames) * static_cast<std::size_t>(info.channels));
    const std::int64_t starts[] = {0, info.frames / 2, info.frames / 3, 0, info.frames - 10, info.frames};
    for (int i = 0; i < 3; ++i) {
        require(file.read(block.data(), kBlockFrames) <= kBlockFrames);
    }
    for (const std::int64_t start : starts) {
        if (file.seek(start)) {
            require(file.read(block.data(), kBlockFrames) <= kBlockFrames);
        }
    }
    require(!file.seek(-1) && !file.seek(info.frames + 1));
}

const std::string& inputPath()
{
    static const int fd = memfd_create("recording", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    require(fd >= 0);
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = inputPath();
    const int fd = std::stoi(path.substr(path.rfind('/') + 1));
    require(ftruncate(fd, 0) == 0);
    require(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    try {
        // Keeping little decoded makes unseekable files decode again from the start.
        Recording file = Recording::open(path, 4096);
        const hollisk::audio::RecordingInfo& info = file.info();
        require(info.sampleRate >= hollisk::audio::kMinSampleRate && info.sampleRate <= hollisk::audio::kMaxSampleRate);
        require(info.channels >= 1 && info.channels <= hollisk::audio::kMaxChannels);
        require(info.frames >= 0 && info.frames / info.sampleRate * 1000 <= hollisk::audio::kMaxLengthMs);
        switch (info.sampleFormat) {
        case SampleFormat::Int16:
            readAround<std::int16_t>(file);
            break;
        case SampleFormat::Int32:
            readAround<std::int32_t>(file);
            break;
        case SampleFormat::Float32:
            readAround<float>(file);
            break;
        }
    } catch (const AudioError& error) {
        // A refusal: plain, naming the file, one full stop.
        const std::string message = error.what();
        require(message.size() >= 2 && message.back() == '.' && message[message.size() - 2] != '.');
        require(message.find('"') != std::string::npos);
    }
    return 0;
}
