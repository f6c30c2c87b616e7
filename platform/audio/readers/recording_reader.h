#pragma once

#include <cstdint>

namespace hollisk::audio {

// What reads the frames of one open recording, whichever library decodes
// it. A WaveFile holds one and chooses it by the file's contents at opening;
// nothing above the WaveFile knows which it is.
//
// Every seek lands on its exact frame, with the samples a decode of the whole
// file gives there.
class RecordingReader {
public:
    virtual ~RecordingReader() = default;

    // Moves to `frame` (0 to the length); false where the file cannot go there.
    virtual bool seek(std::int64_t frame) noexcept = 0;

    // Read up to `frames` interleaved frames; return the number read (0 at
    // the end or on a read error).
    virtual std::int64_t read(std::int16_t* destination, std::int64_t frames) noexcept = 0;
    virtual std::int64_t read(std::int32_t* destination, std::int64_t frames) noexcept = 0;
    virtual std::int64_t read(float* destination, std::int64_t frames) noexcept = 0;
};

// A reader whose one `readAny` template serves every sample type.
template <typename Reader> class ReadsEveryType : public RecordingReader {
public:
    std::int64_t read(std::int16_t* destination, std::int64_t frames) noexcept final
    {
        return any(destination, frames);
    }
    std::int64_t read(std::int32_t* destination, std::int64_t frames) noexcept final
    {
        return any(destination, frames);
    }
    std::int64_t read(float* destination, std::int64_t frames) noexcept final { return any(destination, frames); }

private:
    template <typename Sample> std::int64_t any(Sample* destination, std::int64_t frames) noexcept
    {
        return static_cast<Reader*>(this)->readAny(destination, frames);
    }
};

} // namespace hollisk::audio
