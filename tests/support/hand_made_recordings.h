#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hollisk::testing {

// Recordings in formats no encoder on this system writes, made byte by byte
// for the tests and the fuzzer's seeds.

// An AMR-NB file of `frames` 12.2 kbit/s frames with arbitrary bits: the
// decoder turns any bits into sound, and no AMR encoder ships with Debian's
// FFmpeg.
void WriteAmrNb(const std::string& path, int frames);

// A DSS file of `blocks` 512-byte blocks after its header, in SP mode (the
// standard mode, 11025 Hz) or LP mode (G.723.1 at 6.3 kbit/s, 8000 Hz),
// its frames of arbitrary bits, as no DSS encoder ships with Debian.
enum class DssMode { StandardPlay, LongPlay };
void WriteDss(const std::string& path, DssMode mode, int blocks);

// A hostile DSS: a long-play header, then `blocks` blocks of 1-byte frames
// (G.723.1's untransmitted ones), 506 to a block: as many packets as bytes,
// for a reader whose every pass over the frames is to be bounded.
void WriteDssOfOneByteFrames(const std::string& path, int blocks);

// An MP4 file's boxes as a tree, to make a file the ffmpeg tool wrote into a
// damaged or unusual one: the boxes that hold others down to the sample
// description are opened, every other box's contents kept as bytes. Written
// back, each box's size is what it holds; a change of size moves what
// follows, so a file whose index comes first keeps its sizes.
class Mp4Edit {
public:
    // Nothing where the file is not MP4.
    static std::optional<Mp4Edit> Read(const std::string& path);
    bool Write(const std::string& path) const;

    // The contents (after size and type) of the first box along `path`,
    // e.g. {"moov", "trak", "mdia", "mdhd"}; for a box that holds others, the
    // bytes before them (a sample entry's fields). Null where there is none.
    std::vector<std::uint8_t>* Contents(const std::vector<std::string>& path);

    // Where each of the first audio track's samples is in the file, and its size.
    struct Sample {
        std::uint64_t offset;
        std::uint32_t size;
    };
    std::vector<Sample> Samples();
    // Gives every sample a chunk of its own, each offset in the chunk table.
    bool OneSamplePerChunk();
    // Sets the big-endian field `at` bytes into the box along `path`.
    bool SetField(const std::vector<std::string>& path, std::size_t at, std::uint32_t value);
    // Halves the audio track's time scale, its samples' durations and its
    // edit's start, as in an HE-AAC file whose container counts the samples
    // of the core at half the rate the decoder gives.
    bool HalveTimeScale();

    struct Box {
        std::string type;
        std::vector<std::uint8_t> head;
        std::vector<Box> children;
    };

private:
    std::vector<Box> top_;
};

// Overwrites sample `index` of the file's audio track with 0xff bytes, as
// no AAC frame can be.
bool OverwriteMp4Sample(const std::string& path, std::size_t index);

std::uint32_t Be32(const std::vector<std::uint8_t>& bytes, std::size_t at);
void SetBe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);
void SetBe16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value);

} // namespace hollisk::testing
