#pragma once

#include "platform/audio/output/audio_output.h"
#include "platform/audio/readers/recording_reader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace hollisk::audio {

struct WaveFileInfo {
    std::int64_t frames = 0;
    int sampleRate = 0;
    int channels = 0;
    SampleFormat sampleFormat = SampleFormat::Int16;
    // What the user is to be told of a file that opens all the same (that it
    // is cut short, and how much of it plays); empty for most.
    std::string notice;
};

// What the program plays; a header outside these is refused at opening, so
// nothing downstream sizes a buffer from a rate or a channel count it never
// checked.
inline constexpr int kMinSampleRate = 1000;
inline constexpr int kMaxSampleRate = 768000;
inline constexpr int kMaxChannels = 64;
// Lengths are signed 32-bit milliseconds above this layer.
inline constexpr std::int64_t kMaxLengthMs = (std::int64_t{1} << 31) - 1;

// What a file libsndfile cannot seek in keeps of its decoded frames: the
// last this many bytes decoded, so that a segment played again is served
// from memory, not decoded from the start.
inline constexpr std::size_t kDecodedCacheBytes = std::size_t{64} << 20;

// One recording open for reading: through libsndfile, any container and
// encoding it decodes (WAV, RF64, W64, FLAC, Ogg Vorbis and Opus, MP3, AIFF,
// CAF, ...); through FFmpeg what libsndfile does not read (MP4, M4A, MOV,
// 3GP, WebM, Matroska, WMA, AMR, DSS, AC-3, ADTS AAC). Which reads a file is
// chosen by its contents at opening. Opening reads the header, and for the
// containers that keep no exact length, scans their packets once.
//
// Every seek lands on its exact frame, with the samples a read of the whole
// file gives there, whatever the format: lossy formats are decoded forward
// from a little before the frame, and formats libsndfile cannot seek in
// (GSM 6.10, G.72x) are decoded in sequence and, when a seek goes back,
// served from the window of what was decoded last or decoded again from the
// start.
class WaveFile {
public:
    // Opens the file once, refuses what is not a regular, non-empty file
    // before libsndfile sees it, and refuses headers out of the bounds above.
    // Throws AudioError with a text for the user that names the file.
    // `decodedCacheBytes` bounds what an unseekable file keeps decoded.
    static WaveFile open(const std::string& path, std::size_t decodedCacheBytes = kDecodedCacheBytes);

    ~WaveFile();
    WaveFile(WaveFile&& other) noexcept;
    WaveFile& operator=(WaveFile&& other) noexcept;
    WaveFile(const WaveFile&) = delete;
    WaveFile& operator=(const WaveFile&) = delete;

    const WaveFileInfo& info() const noexcept { return info_; }

    // Moves to `frame` (0 to frames); false where the file cannot go there.
    bool seek(std::int64_t frame) noexcept;

    // Read up to `frames` interleaved frames; return the number read (0 at the
    // end or on a read error).
    std::int64_t read(std::int16_t* destination, std::int64_t frames) noexcept;
    std::int64_t read(std::int32_t* destination, std::int64_t frames) noexcept;
    std::int64_t read(float* destination, std::int64_t frames) noexcept;

private:
    WaveFile(std::unique_ptr<RecordingReader> reader, const WaveFileInfo& info) noexcept;

    std::unique_ptr<RecordingReader> reader_;
    WaveFileInfo info_;
};

// The name the user knows a file by, without its folder, in quotes; past 64
// bytes its middle gives way to an ellipsis.
std::string quotedFileName(const std::string& path);

} // namespace hollisk::audio
