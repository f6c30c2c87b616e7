/*
 * Turns an MP4 track's run-length tables into answers about a sample's time, chunk, size and file
 * offset. make() checks the runs against each other and stores them with running totals, which the
 * lookups then binary-search; they rely on those checks and test little themselves. Sizes and
 * offsets come from the file through FileColumn, by pread, so the descriptor's position is neither
 * used nor moved. survey() is one ordered pass that sets wholeSamples() and leaves checkpoints;
 * without it offsetOf() gives the same answers but may sum many more sizes.
 */
#include "platform/audio/readers/mp4_sample_table.h"

#include <unistd.h>

#include <algorithm>
#include <limits>

namespace hollisk::audio {

// The block gets its full size here, so at() allocates nothing.
FileColumn::FileColumn(int fd, std::int64_t offset, std::uint32_t count, int width)
    : fd_(fd),
      offset_(offset),
      count_(count),
      width_(width),
      block_(static_cast<std::size_t>(kBlockEntries) * static_cast<std::size_t>(width))
{
}

std::optional<std::uint64_t> FileColumn::at(std::uint32_t index) noexcept
{
    if (index >= count_) {
        return std::nullopt;
    }
    // The test against blockFirst_ comes before the subtraction, which would wrap for an earlier
    // index.
    if (blockEntries_ == 0 || index < blockFirst_ || index - blockFirst_ >= blockEntries_) {
        // Blocks start at multiples of 1024: in a column of 2600, index 2500 loads 552 entries
        // from 2048, so neighbours on either side need no new read.
        const std::uint32_t first = index / kBlockEntries * kBlockEntries;
        const std::uint32_t entries = std::min(kBlockEntries, count_ - first);
        const auto bytes = static_cast<std::size_t>(entries) * static_cast<std::size_t>(width_);
        const std::int64_t at = offset_ + static_cast<std::int64_t>(first) * width_;
        if (::pread(fd_, block_.data(), bytes, at) != static_cast<ssize_t>(bytes)) {
            // A failed or short read may have overwritten part of the block, so the entries held
            // before it no longer count.
            blockEntries_ = 0;
            return std::nullopt;
        }
        blockFirst_ = first;
        blockEntries_ = entries;
    }
    const std::uint8_t* entry =
        block_.data() + static_cast<std::size_t>(index - blockFirst_) * static_cast<std::size_t>(width_);
    std::uint64_t value = 0;
    // Most significant byte first: 00 00 01 02 gives 258.
    for (int byte = 0; byte < width_; ++byte) {
        value = value << 8 | entry[byte];
    }
    return value;
}

bool FileColumn::readRun(std::uint32_t first, std::uint32_t count, std::vector<std::uint64_t>& out)
{
    out.clear();
    // Testing `first` before subtracting keeps count_ - first from wrapping.
    if (first > count_ || count > count_ - first) {
        return false;
    }
    const auto width = static_cast<std::size_t>(width_);
    // A buffer of its own leaves the block that at() holds valid.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * width);
    const std::int64_t at = offset_ + static_cast<std::int64_t>(first) * width_;
    if (::pread(fd_, bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size())) {
        return false;
    }
    // Filled only after a complete read, so a failure leaves `out` empty.
    out.resize(count);
    const std::uint8_t* entry = bytes.data();
    if (width == 4) {
        for (std::size_t index = 0; index < count; ++index, entry += 4) {
            out[index] =
                std::uint64_t{entry[0]} << 24 | std::uint64_t{entry[1]} << 16 | std::uint64_t{entry[2]} << 8 | entry[3];
        }
        return true;
    }
    for (std::size_t index = 0; index < count; ++index, entry += width) {
        std::uint64_t value = 0;
        for (std::size_t byte = 0; byte < width; ++byte) {
            value = value << 8 | entry[byte];
        }
        out[index] = value;
    }
    return true;
}

std::optional<Mp4SampleTable> Mp4SampleTable::make(const std::vector<TimeRun>& times,
                                                   const std::vector<ChunkRun>& chunks, std::uint32_t constantSize,
                                                   FileColumn sizes, FileColumn offsets)
{
    Mp4SampleTable table;
    table.constantSize_ = constantSize;
    table.sizes_ = std::move(sizes);
    table.offsets_ = std::move(offsets);
    // The count comes from a 32-bit size(), so later casts of sample numbers to 32 bits lose
    // nothing.
    const std::uint64_t samples = table.sizes_.size();
    if (samples == 0 || table.offsets_.size() == 0 || chunks.empty()) {
        return std::nullopt;
    }

    std::uint64_t timed = 0;
    std::int64_t start = 0;
    for (const TimeRun& run : times) {
        // With empty runs left out and no delta of zero, firstSample and start both rise strictly
        // from entry to entry, as the binary searches need.
        if (run.count == 0) {
            continue;
        }
        // sampleAt() divides by delta, so zero must not get through.
        if (run.delta == 0 || run.delta > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt; // samples that take no time, or a negative duration
        }
        // Compared with what is left, since `timed` never exceeds `samples` and the subtraction
        // cannot wrap.
        if (run.count > samples - timed) {
            return std::nullopt;
        }
        // Runs of 3 samples of 1024 and 2 of 512 become entries starting at sample 0, time 0 and
        // at sample 3, time 3072, with end_ at 4096.
        table.times_.push_back({timed, start, run.delta});
        timed += run.count;
        start += static_cast<std::int64_t>(run.count) * run.delta; // below 2^32 * 2^31
    }
    if (timed != samples) {
        return std::nullopt;
    }
    table.end_ = start;

    std::uint64_t held = 0;
    for (std::size_t index = 0; index < chunks.size(); ++index) {
        const ChunkRun& run = chunks[index];
        // Chunks are numbered from 1, each run after the one before.
        const std::uint64_t lastChunk = table.offsets_.size();
        const std::uint64_t next = index + 1 < chunks.size() ? chunks[index + 1].firstChunk : lastChunk + 1;
        // The first run must start at chunk 1 and each next one later, so that no chunk is left
        // without a run; chunkOf() divides by samplesPerChunk, so it cannot be zero.
        if ((index == 0 && run.firstChunk != 1) || next <= run.firstChunk || next > lastChunk + 1 ||
            run.samplesPerChunk == 0) {
            return std::nullopt;
        }
        const std::uint64_t runSamples = (next - run.firstChunk) * run.samplesPerChunk; // below 2^64
        if (runSamples > samples - held) {
            return std::nullopt;
        }
        // With 3 chunks, runs {1, 3} and {3, 2} become {0, 3, 0} and {2, 2, 6}: two chunks of 3
        // samples, then one of 2, 8 in all.
        table.chunkRuns_.push_back({run.firstChunk - 1, run.samplesPerChunk, held});
        held += runSamples;
    }
    if (held != samples) {
        return std::nullopt;
    }
    table.samples_ = samples;
    return table;
}

std::int64_t Mp4SampleTable::startOf(std::uint64_t sample) const noexcept
{
    if (sample >= samples_) {
        return end_;
    }
    // upper_bound finds the first run past `sample`, and the one before it holds the sample. The
    // first entry starts at sample 0, so stepping back stays inside the vector.
    const auto run = std::upper_bound(times_.begin(), times_.end(), sample,
                                      [](std::uint64_t at, const TimeEntry& entry) { return at < entry.firstSample; }) -
        1;
    return run->start + static_cast<std::int64_t>(sample - run->firstSample) * run->delta;
}

// Unlike startOf(), has no check for the end: a sample past the last gets the last run's delta.
std::uint32_t Mp4SampleTable::durationOf(std::uint64_t sample) const noexcept
{
    const auto run = std::upper_bound(times_.begin(), times_.end(), sample,
                                      [](std::uint64_t at, const TimeEntry& entry) { return at < entry.firstSample; }) -
        1;
    return run->delta;
}

std::uint64_t Mp4SampleTable::sampleAt(std::int64_t time) const noexcept
{
    if (time <= 0) {
        return 0;
    }
    if (time >= end_) {
        return samples_ - 1;
    }
    const auto run = std::upper_bound(times_.begin(), times_.end(), time,
                                      [](std::int64_t at, const TimeEntry& entry) { return at < entry.start; }) -
        1;
    // Rounds down to the sample playing at `time`: with runs of 3 × 1024 and 2 × 512, time 3600
    // gives 3 + 528 / 512 = sample 4.
    return run->firstSample + static_cast<std::uint64_t>((time - run->start) / run->delta);
}

Mp4SampleTable::Chunk Mp4SampleTable::chunkOf(std::uint64_t sample) const noexcept
{
    const auto run =
        std::upper_bound(chunkRuns_.begin(), chunkRuns_.end(), sample,
                         [](std::uint64_t at, const ChunkEntry& entry) { return at < entry.firstSample; }) -
        1;
    // With the runs {0, 3, 0} and {2, 2, 6}, sample 4 is in chunk 4 / 3 = 1, which holds samples 3
    // up to but not including 6.
    const std::uint64_t within = (sample - run->firstSample) / run->samplesPerChunk;
    const std::uint64_t first = run->firstSample + within * run->samplesPerChunk;
    return {run->firstChunk + static_cast<std::uint32_t>(within), first, first + run->samplesPerChunk};
}

Mp4SampleTable::Chunk Mp4SampleTable::chunk(std::uint32_t index) const noexcept
{
    // Searches by chunk number where chunkOf() searches by sample; `index` must be below chunks().
    const auto run = std::upper_bound(chunkRuns_.begin(), chunkRuns_.end(), index,
                                      [](std::uint32_t at, const ChunkEntry& entry) { return at < entry.firstChunk; }) -
        1;
    const std::uint64_t first =
        run->firstSample + static_cast<std::uint64_t>(index - run->firstChunk) * run->samplesPerChunk;
    return {index, first, first + run->samplesPerChunk};
}

std::optional<std::uint32_t> Mp4SampleTable::sizeOf(std::uint64_t sample) noexcept
{
    // A constant size of zero means that the sizes are in the column.
    if (constantSize_ != 0) {
        return constantSize_;
    }
    const std::optional<std::uint64_t> size = sizes_.at(static_cast<std::uint32_t>(sample));
    if (!size) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*size);
}

bool Mp4SampleTable::survey(std::uint64_t fileSize, std::chrono::steady_clock::time_point deadline)
{
    // Cleared so that the pass can be repeated. One that stops early returns false with
    // wholeSamples_ only partly counted.
    checkpoints_.clear();
    wholeSamples_ = 0;
    // Entries read at a time, and between looks at the clock.
    constexpr std::uint32_t kRun = 1 << 16;
    if (constantSize_ != 0) {
        // Places follow from the chunks': only the whole samples to count.
        for (std::uint32_t index = 0; index < chunks(); ++index) {
            const Chunk place = chunk(index);
            const std::optional<std::uint64_t> offset = chunkOffset(index);
            // Index 0 also looks at the clock, so a deadline already past fails at the first
            // chunk.
            if (!offset || (index % kRun == 0 && std::chrono::steady_clock::now() > deadline)) {
                return false;
            }
            // A chunk at 1000 in a file of 1500 bytes with samples of 200 has 500 / 200 = 2 whole
            // ones. The comparison keeps the subtraction from wrapping for a chunk beyond the end.
            const std::uint64_t held = *offset < fileSize ? (fileSize - *offset) / constantSize_ : 0;
            if (held > 0) {
                wholeSamples_ = place.firstSample + std::min(held, place.endSample - place.firstSample);
            }
        }
        return true;
    }
    checkpoints_.reserve(static_cast<std::size_t>(samples_ / kCheckpointSpacing + 1));
    // The sizes and offsets are read a run at a time, in order, and the
    // chunks taken run by run.
    std::vector<std::uint64_t> sizes;
    std::vector<std::uint64_t> offsets;
    std::uint64_t sizesFrom = 0;
    std::uint32_t offsetsFrom = 0;
    std::uint64_t sample = 0;
    for (std::size_t run = 0; run < chunkRuns_.size(); ++run) {
        const ChunkEntry& entry = chunkRuns_[run];
        const std::uint32_t end = run + 1 < chunkRuns_.size() ? chunkRuns_[run + 1].firstChunk : chunks();
        for (std::uint32_t index = entry.firstChunk; index < end; ++index) {
            // The empty vector makes the first chunk trigger a read; afterwards `index` only
            // grows, so the difference cannot wrap.
            if (index - offsetsFrom >= offsets.size()) {
                offsetsFrom = index;
                if (!offsets_.readRun(index, std::min(kRun, chunks() - index), offsets)) {
                    return false;
                }
            }
            // Samples lie back to back only within a chunk, so the running offset restarts at each
            // one.
            std::uint64_t offset = offsets[index - offsetsFrom];
            const std::uint64_t chunkEnd = sample + entry.samplesPerChunk;
            for (; sample < chunkEnd; ++sample) {
                // Runs of sizes are counted in samples and may span chunks, so this is checked per
                // sample.
                if (sample - sizesFrom >= sizes.size()) {
                    if (std::chrono::steady_clock::now() > deadline) {
                        return false;
                    }
                    sizesFrom = sample;
                    const auto left = static_cast<std::uint32_t>(samples_ - sample);
                    if (!sizes_.readRun(static_cast<std::uint32_t>(sample), std::min(kRun, left), sizes)) {
                        return false;
                    }
                }
                // Taken before the size is added, so it is where the sample starts; as samples
                // come in order from 0, entry k belongs to sample k × 1024.
                if (sample % kCheckpointSpacing == 0) {
                    checkpoints_.push_back(offset);
                }
                const std::uint64_t size = sizes[static_cast<std::size_t>(sample - sizesFrom)];
                // Written without offset + size, which could wrap. In a file of 1000 bytes, a
                // sample at 900 is whole with 100 bytes and not with 101.
                if (offset <= fileSize && size <= fileSize - offset) {
                    wholeSamples_ = sample + 1;
                }
                offset += size;
            }
        }
    }
    return true;
}

std::optional<std::uint64_t> Mp4SampleTable::offsetOf(std::uint64_t sample) noexcept
{
    const Chunk place = chunkOf(sample);
    std::optional<std::uint64_t> offset = chunkOffset(place.index);
    if (!offset) {
        return std::nullopt;
    }
    if (constantSize_ != 0) {
        return *offset + (sample - place.firstSample) * constantSize_;
    }
    // From the chunk's start, or from a later checkpoint in the same chunk.
    std::uint64_t from = place.firstSample;
    const std::uint64_t mark = sample / kCheckpointSpacing;
    // A checkpoint before the chunk's first sample lies in another chunk and cannot be summed
    // from. For sample 2500, a chunk starting at 0 uses the checkpoint at 2048 and sums 452 sizes;
    // one starting at 2100 sums 400 from its own start.
    if (mark < checkpoints_.size() && mark * kCheckpointSpacing > from) {
        from = mark * kCheckpointSpacing;
        offset = checkpoints_[static_cast<std::size_t>(mark)];
    }
    for (std::uint64_t before = from; before < sample; ++before) {
        const std::optional<std::uint32_t> size = sizeOf(before);
        if (!size) {
            return std::nullopt;
        }
        *offset += *size;
    }
    return offset;
}

} // namespace hollisk::audio
