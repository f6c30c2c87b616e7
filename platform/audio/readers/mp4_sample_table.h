#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace hollisk::audio {

// A column of big-endian numbers of one width in the file: an MP4 track's
// sample sizes or chunk offsets. It is read a block at a time as entries
// are wanted, so that a table of millions of entries costs one block of
// memory, whatever its length.
class FileColumn {
public:
    FileColumn() = default;
    FileColumn(int fd, std::int64_t offset, std::uint32_t count, int width);

    std::uint32_t size() const noexcept { return count_; }
    // The entry at `index` (below size()); nothing where the file cannot be read.
    std::optional<std::uint64_t> at(std::uint32_t index) noexcept;
    // `count` entries from `first` into `out`, in one read, for a pass
    // through the whole column; false where the file cannot be read.
    bool readRun(std::uint32_t first, std::uint32_t count, std::vector<std::uint64_t>& out);

private:
    static constexpr std::uint32_t kBlockEntries = 1024;

    int fd_ = -1;
    std::int64_t offset_ = 0;
    std::uint32_t count_ = 0;
    int width_ = 4;
    std::vector<std::uint8_t> block_;
    std::uint32_t blockFirst_ = 0;
    std::uint32_t blockEntries_ = 0; // 0: no block read yet
};

// Where an MP4 track's samples are and when they play, from its sample
// table: the runs of equal durations (`stts`) and of equally filled chunks
// (`stsc`), which are short and kept, and the sizes (`stsz`) and chunk
// offsets (`stco`, `co64`), one entry per sample or chunk, which stay in
// the file. A sample's place is found by searching the runs, never by a
// list of every sample.
class Mp4SampleTable {
public:
    // `count` samples of `delta` each, in the order of the table.
    struct TimeRun {
        std::uint32_t count;
        std::uint32_t delta;
    };
    // From chunk `firstChunk` (numbered from 1, as in the file) on, until
    // the next run, every chunk holds `samplesPerChunk` samples.
    struct ChunkRun {
        std::uint32_t firstChunk;
        std::uint32_t samplesPerChunk;
    };

    // A table whose parts agree: as many samples timed as sized and as the
    // chunks hold, chunks numbered in order, no sample of no duration.
    // Nothing where they do not.
    static std::optional<Mp4SampleTable> make(const std::vector<TimeRun>& times, const std::vector<ChunkRun>& chunks,
                                              std::uint32_t constantSize, FileColumn sizes, FileColumn offsets);

    std::uint64_t samples() const noexcept { return samples_; }
    // When `sample` starts; at samples(), when the last one ends.
    std::int64_t startOf(std::uint64_t sample) const noexcept;
    std::uint32_t durationOf(std::uint64_t sample) const noexcept;
    // The last sample that starts at or before `time`; the first before it.
    std::uint64_t sampleAt(std::int64_t time) const noexcept;

    // The chunk holding `sample` (below samples()), counted from 0, and
    // the samples it holds.
    struct Chunk {
        std::uint32_t index;
        std::uint64_t firstSample;
        std::uint64_t endSample;
    };
    Chunk chunkOf(std::uint64_t sample) const noexcept;
    std::uint32_t chunks() const noexcept { return offsets_.size(); }
    Chunk chunk(std::uint32_t index) const noexcept;

    std::optional<std::uint64_t> chunkOffset(std::uint32_t index) noexcept { return offsets_.at(index); }
    std::optional<std::uint32_t> sizeOf(std::uint64_t sample) noexcept;

    // Reads the sizes and chunk offsets once, in order, and notes where
    // every 1024th sample starts, so that finding a sample's place sums at
    // most that many sizes however large its chunk (FFmpeg writes an audio
    // track as one chunk), and how many samples the file of `fileSize`
    // bytes holds whole: fewer than the table counts in a file cut short
    // after its index. False where the table cannot be read, or the pass
    // is not done by `deadline` (a table of hundreds of millions of entries).
    bool survey(std::uint64_t fileSize, std::chrono::steady_clock::time_point deadline);
    // The samples up to the last one the file holds whole, after survey().
    std::uint64_t wholeSamples() const noexcept { return wholeSamples_; }

    // Where `sample` starts in the file.
    std::optional<std::uint64_t> offsetOf(std::uint64_t sample) noexcept;

private:
    struct TimeEntry {
        std::uint64_t firstSample;
        std::int64_t start;
        std::uint32_t delta;
    };
    struct ChunkEntry {
        std::uint32_t firstChunk; // from 0
        std::uint32_t samplesPerChunk;
        std::uint64_t firstSample;
    };

    static constexpr std::uint64_t kCheckpointSpacing = 1024;

    std::vector<TimeEntry> times_;
    std::vector<ChunkEntry> chunkRuns_;
    std::uint64_t samples_ = 0;
    std::int64_t end_ = 0;
    std::uint32_t constantSize_ = 0;
    FileColumn sizes_;
    FileColumn offsets_;
    std::vector<std::uint64_t> checkpoints_; // where samples 0, 1024, 2048… start
    std::uint64_t wholeSamples_ = 0;
};

} // namespace hollisk::audio
