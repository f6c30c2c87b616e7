#pragma once

#include "platform/audio/readers/recording_info.h"
#include "platform/audio/readers/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace hollisk::audio {

// What reads the frames of one open recording, whichever library decodes
// it. A Recording holds one and chooses it by the file's contents at
// opening; nothing above the Recording knows which it is.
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

// The file a reader is offered: open, regular, of `size` bytes. A reader
// takes the descriptor only where it answers with a reader.
struct OfferedFile {
    UniqueFd& fd;
    std::int64_t size;
    // What a reader that cannot seek in the file keeps of its decoded frames.
    std::size_t decodedCacheBytes;
};

// A reader's answer to a file: the reader and what it found, or, where the
// file is not of a kind it reads, no reader and what the user is told if no
// other reader takes it (may be empty). `info.notice` is said of the file
// after its name: "is cut short: ...". Where it knows the kind but cannot
// play the file it throws ReaderRefusal (reader_refusal.h).
struct ReaderAnswer {
    std::unique_ptr<RecordingReader> reader;
    RecordingInfo info;
    std::string notMine;
};

using ReaderFactory = ReaderAnswer (*)(const OfferedFile& file);

} // namespace hollisk::audio
