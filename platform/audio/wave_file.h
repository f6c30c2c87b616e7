#pragma once

#include "platform/audio/audio_output.h"

#include <cstdint>
#include <string>

struct sf_private_tag; // libsndfile's SNDFILE

namespace hollisk::audio {

struct WaveFileInfo {
    std::int64_t frames = 0;
    int sampleRate = 0;
    int channels = 0;
    SampleFormat sampleFormat = SampleFormat::Int16;
};

// One WAV-family recording (WAV, WAVE_FORMAT_EXTENSIBLE, RF64, W64) open for
// reading through libsndfile. Opening reads the header only.
class WaveFile {
public:
    // Throws AudioError with a text for the user that names the file.
    static WaveFile open(const std::string& path);

    ~WaveFile();
    WaveFile(WaveFile&& other) noexcept;
    WaveFile& operator=(WaveFile&& other) noexcept;
    WaveFile(const WaveFile&) = delete;
    WaveFile& operator=(const WaveFile&) = delete;

    const WaveFileInfo& info() const noexcept { return info_; }

    bool seek(std::int64_t frame) noexcept;

    // Read up to `frames` interleaved frames; return the number read (0 at the
    // end or on a read error).
    std::int64_t read(std::int16_t* destination, std::int64_t frames) noexcept;
    std::int64_t read(std::int32_t* destination, std::int64_t frames) noexcept;
    std::int64_t read(float* destination, std::int64_t frames) noexcept;

private:
    WaveFile(sf_private_tag* file, const WaveFileInfo& info) noexcept : file_(file), info_(info) { }

    sf_private_tag* file_ = nullptr;
    WaveFileInfo info_;
};

} // namespace hollisk::audio
