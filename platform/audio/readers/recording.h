#pragma once

#include "platform/audio/readers/recording_info.h"
#include "platform/audio/readers/recording_reader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace hollisk::audio {

// What a file no reader can seek in keeps of its decoded frames: the last
// this many bytes decoded, so that a segment played again is served from
// memory, not decoded from the start.
inline constexpr std::size_t kDecodedCacheBytes = std::size_t{64} << 20;

// One recording open for reading: WAV, RF64, W64, FLAC, Ogg Vorbis and Opus,
// MP3, AIFF, CAF, MP4, M4A, MOV, 3GP, WebM, Matroska, WMA, AMR, DSS, AC-3,
// ADTS AAC. The readers are offered the file in turn, and the first that
// knows its contents reads it; the name it ends in plays no part. Opening
// reads the header, and for the containers that keep no exact length, scans
// their packets once.
//
// Every seek lands on its exact frame, with the samples a read of the whole
// file gives there, whatever the format: lossy formats are decoded forward
// from a little before the frame, and formats that cannot be seeked in
// (GSM 6.10, G.72x) are decoded in sequence and, when a seek goes back,
// served from the window of what was decoded last or decoded again from the
// start.
class Recording {
public:
    // Opens the file once, refuses what is not a regular, non-empty file
    // before any reader sees it, and refuses headers out of the bounds the
    // program plays. Throws AudioError with a text for the user that names
    // the file. `decodedCacheBytes` bounds what an unseekable file keeps
    // decoded.
    static Recording open(const std::string& path, std::size_t decodedCacheBytes = kDecodedCacheBytes);

    ~Recording();
    Recording(Recording&& other) noexcept;
    Recording& operator=(Recording&& other) noexcept;
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    const RecordingInfo& info() const noexcept { return info_; }

    // Moves to `frame` (0 to frames); false where the file cannot go there.
    bool seek(std::int64_t frame) noexcept;

    // Read up to `frames` interleaved frames; return the number read (0 at the
    // end or on a read error).
    std::int64_t read(std::int16_t* destination, std::int64_t frames) noexcept;
    std::int64_t read(std::int32_t* destination, std::int64_t frames) noexcept;
    std::int64_t read(float* destination, std::int64_t frames) noexcept;

private:
    Recording(std::unique_ptr<RecordingReader> reader, RecordingInfo info) noexcept;

    std::unique_ptr<RecordingReader> reader_;
    RecordingInfo info_;
};

} // namespace hollisk::audio
