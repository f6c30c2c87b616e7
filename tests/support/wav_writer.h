#pragma once

#include <sndfile.h>

#include <cstdint>
#include <span>
#include <string>

namespace hollisk::testing {

// A recording written with libsndfile, block after block, and closed with
// its owner; the one writer of the tests' and the benchmarks' fixtures.
// Throws std::runtime_error naming the file when it cannot be written.
class RecordingWriter {
public:
    // `format` is libsndfile's SF_FORMAT_* container | subtype.
    RecordingWriter(const std::string& path, int format, int channels, int sampleRate);
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    // Interleaved frames, exactly as given.
    void Write(std::span<const std::int16_t> samples);
    // Interleaved frames in [-1, 1), clipped where they are not.
    void Write(std::span<const double> samples);

private:
    std::string path_;
    int channels_;
    SNDFILE* file_;
};

enum class WavContainer { Wav, Rf64 };

// A 16-bit WAV (or RF64) of interleaved `samples`, exactly as given.
void WriteWav16(const std::string& path, int channels, int sampleRate, std::span<const std::int16_t> samples,
                WavContainer container = WavContainer::Wav);

} // namespace hollisk::testing
