// MP4 files read through our own reading of their index: the sample table's
// arithmetic, which tracks it takes and which it leaves to FFmpeg's
// demuxer, and, for those it takes, the same length and the same samples
// at every seek as FFmpeg's demuxer gives. Fixtures are made with the ffmpeg
// tool at test time.

#include "audio_test_support.h"
#include "tests/support/ffmpeg_tool.h"
#include "tests/support/hand_made_recordings.h"

#include "platform/audio/readers/ffmpeg_reader.h"
#include "platform/audio/readers/mp4_audio_track.h"
#include "platform/audio/readers/mp4_sample_table.h"
#include "platform/audio/wave_audio_device.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace hollisk::audio {
namespace {

using hollisk::testing::operator+;
using hollisk::testing::ToneInput;
using hollisk::testing::VideoInput;
using testing::TempDir;
using Table = Mp4SampleTable;

// Deadline for calls that are expected to finish. It is fixed once, when the test program starts,
// so an hour leaves room for the whole run.
const auto kNoHurry = std::chrono::steady_clock::now() + std::chrono::hours(1);

// A file of big-endian numbers of `width` bytes, as a sample table's column.
std::string writeColumn(const TempDir& dir, const std::vector<std::uint64_t>& values, int width)
{
    std::vector<char> bytes;
    for (const std::uint64_t value : values) {
        // Most significant byte first: 100 in four bytes becomes 00 00 00 64. A value too wide for
        // the column loses its high bytes without notice.
        for (int byte = width - 1; byte >= 0; --byte) {
            bytes.push_back(static_cast<char>(value >> (8 * byte)));
        }
    }
    const std::string path = dir.file("column-" + std::to_string(width));
    // The stream is a temporary, so it is flushed and closed at the end of this statement, and the
    // file is complete before a caller opens it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Close-on-exec keeps the descriptor out of programs the process executes while a test holds it.
// Callers keep the result in a named variable while they read through columns that were given its
// raw number.
UniqueFd openFile(const std::string& path) { return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

TEST(Mp4SampleTable, AColumnIsReadBlockByBlockInAnyOrderAndNotPastItsEnd)
{
    TempDir dir;
    std::vector<std::uint64_t> values(3000);
    for (std::size_t index = 0; index < values.size(); ++index) {
        // The row number fills the upper 32 bits and the lower half stays at 7, so both a wrong
        // row and a read of only four bytes show up. Row 5, for example, is 0x0000000500000007.
        values[index] = 0x100000000ull * index + 7;
    }
    const UniqueFd fd = openFile(writeColumn(dir, values, 8));
    FileColumn column(fd.get(), 0, 3000, 8);
    // The last row comes first and again at the end, with jumps back and forth between, and 1024
    // is asked for before its neighbour 1023. A column that could only move forward would fail
    // here.
    for (const std::uint32_t index : {2999u, 0u, 1024u, 1023u, 2048u, 5u, 2999u}) {
        EXPECT_EQ(column.at(index), values[index]) << index;
    }
    // Rows count from 0, so 3000 is the first one past the end.
    EXPECT_EQ(column.at(3000), std::nullopt);
    // A column the file holds only part of: what is missing cannot be read.
    FileColumn longer(fd.get(), 0, 4000, 8);
    // The file has 3000 rows, or 24000 bytes, though the column claims 4000. Row 10 starts at byte
    // 80 and is there; row 3500 would start at byte 28000 and is not. A short file therefore
    // spoils only the rows it lacks.
    EXPECT_EQ(longer.at(10), values[10]);
    EXPECT_EQ(longer.at(3500), std::nullopt);
}

TEST(Mp4SampleTable, FindsEachSamplesTimeChunkAndPlaceFromTheRuns)
{
    TempDir dir;
    // Six samples: four of 10, two of 20; chunks 1 and 2 hold two, 3 and 4 one.
    const UniqueFd sizes = openFile(writeColumn(dir, {100, 101, 102, 103, 104, 105}, 4));
    const UniqueFd offsets = openFile(writeColumn(dir, {1000, 5000, 9000, 9500}, 8));
    // Time runs are a count and a duration, chunk runs a first chunk, counted from 1, and its
    // samples per chunk. A chunk run lasts until the next one begins, and the final run until the
    // last offset: 2 + 2 + 1 + 1 gives the six samples. The 0 stands where a common size would go,
    // so sizes come from their column.
    std::optional<Table> table = Table::make({{4, 10}, {2, 20}}, {{1, 2}, {3, 1}}, 0, FileColumn(sizes.get(), 0, 6, 4),
                                             FileColumn(offsets.get(), 0, 4, 8));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->samples(), 6u);

    // There is one entry more than there are samples: the start of sample 6 is the end of the
    // track, 4 * 10 + 2 * 20 = 80.
    const std::vector<std::int64_t> starts = {0, 10, 20, 30, 40, 60, 80};
    for (std::uint64_t sample = 0; sample <= 6; ++sample) {
        EXPECT_EQ(table->startOf(sample), starts[sample]) << sample;
    }
    // A time belongs to the sample it falls within, start included and end excluded: 59 is still
    // in sample 4, 60 opens sample 5. Times before the track give the first sample and times after
    // it the last, so a lookup has an answer for both.
    const std::vector<std::pair<std::int64_t, std::uint64_t>> at = {{-5, 0}, {0, 0},  {9, 0},  {35, 3},
                                                                    {40, 4}, {59, 4}, {60, 5}, {1000, 5}};
    for (const auto& [time, sample] : at) {
        EXPECT_EQ(table->sampleAt(time), sample) << time;
    }
    EXPECT_EQ(table->durationOf(3), 10u);
    EXPECT_EQ(table->durationOf(4), 20u);

    // Chunks come back numbered from 0, unlike in the runs, and their sample range excludes its
    // end. Sample 3 is in the second chunk, index 1, which holds samples 2 and 3.
    const Table::Chunk second = table->chunkOf(3);
    EXPECT_EQ(second.index, 1u);
    EXPECT_EQ(second.firstSample, 2u);
    EXPECT_EQ(second.endSample, 4u);
    const Table::Chunk last = table->chunkOf(5);
    EXPECT_EQ(last.index, 3u);
    EXPECT_EQ(last.firstSample, 5u);
    EXPECT_EQ(table->chunk(2).firstSample, 4u);

    EXPECT_EQ(table->offsetOf(0), 1000u);
    EXPECT_EQ(table->offsetOf(1), 1100u);
    // A sample's place is its chunk's offset plus the sizes of the samples before it in that
    // chunk: 5000 + 102 for sample 3, which follows sample 2.
    EXPECT_EQ(table->offsetOf(3), 5102u);
    EXPECT_EQ(table->offsetOf(5), 9500u);
    EXPECT_EQ(table->sizeOf(4), 104u);

    // Samples of one size: no sizes are read, the places follow.
    std::optional<Table> constant =
        Table::make({{6, 10}}, {{1, 2}, {3, 1}}, 50, FileColumn(-1, 0, 6, 4), FileColumn(offsets.get(), 0, 4, 8));
    ASSERT_TRUE(constant);
    EXPECT_EQ(constant->sizeOf(3), 50u);
    // Sample 3 is the second in the chunk at 5000, so one common size is added: 5000 + 50.
    EXPECT_EQ(constant->offsetOf(3), 5050u);
}

TEST(Mp4SampleTable, ASurveyFindsPlacesInALargeChunkAndWhatACutFileHoldsWhole)
{
    TempDir dir;
    // One chunk of 3000 samples, as FFmpeg writes an audio track, and a
    // second of 10.
    std::vector<std::uint64_t> sizes(3010);
    std::vector<std::uint64_t> starts(3010);
    std::uint64_t at = 500;
    // Works out each sample's place independently of the table, by adding up sizes and jumping to
    // the second chunk's offset at sample 3000. The first chunk ends at byte 12494, so there is a
    // wide gap before the second.
    for (std::size_t sample = 0; sample < sizes.size(); ++sample) {
        if (sample == 3000) {
            at = 100000;
        }
        // Sizes run from 1 to 7 and repeat, so a place worked out from one assumed size, or from a
        // neighbouring sample, would not match.
        sizes[sample] = sample % 7 + 1;
        starts[sample] = at;
        at += sizes[sample];
    }
    const UniqueFd sizeColumn = openFile(writeColumn(dir, sizes, 4));
    const UniqueFd offsetColumn = openFile(writeColumn(dir, {500, 100000}, 8));
    std::optional<Table> table =
        Table::make({{3010, 1024}}, {{1, 3000}, {2, 10}}, 0, FileColumn(sizeColumn.get(), 0, 3010, 4),
                    FileColumn(offsetColumn.get(), 0, 2, 8));
    ASSERT_TRUE(table);
    // The first argument is the number of bytes the file is taken to have. A gibibyte reaches past
    // both chunks, so all samples count as whole; the cuts below pass smaller numbers and leave
    // the file itself alone.
    ASSERT_TRUE(table->survey(1 << 30, kNoHurry));
    EXPECT_EQ(table->wholeSamples(), 3010u);
    // Takes in the first and last sample of each chunk and both sides of sample 1024, as well as
    // places deep inside the large chunk.
    for (const std::uint64_t sample : {0u, 1u, 1023u, 1024u, 2500u, 2999u, 3000u, 3009u}) {
        EXPECT_EQ(table->offsetOf(sample), starts[sample]) << sample;
    }

    // Cut in the middle of sample 2000: the samples before it are whole.
    ASSERT_TRUE(table->survey(starts[2000] + 1, kNoHurry));
    EXPECT_EQ(table->wholeSamples(), 2000u);
    // Cut in the second chunk's third sample.
    ASSERT_TRUE(table->survey(starts[3002] + sizes[3002] - 1, kNoHurry));
    EXPECT_EQ(table->wholeSamples(), 3002u);
    // Cut before the first sample: none.
    ASSERT_TRUE(table->survey(400, kNoHurry));
    // A pass not done by its deadline gives up.
    EXPECT_FALSE(table->survey(1 << 30, std::chrono::steady_clock::now() - std::chrono::seconds(1)));
    EXPECT_EQ(table->wholeSamples(), 0u);
}

TEST(Mp4SampleTable, RefusesTablesWhosePartsDoNotAgree)
{
    TempDir dir;
    const UniqueFd sizes = openFile(writeColumn(dir, {1, 1, 1, 1, 1, 1}, 4));
    const UniqueFd offsets = openFile(writeColumn(dir, {0, 10, 20, 30}, 4));
    struct Case {
        const char* what;
        std::vector<Table::TimeRun> times;
        std::vector<Table::ChunkRun> chunks;
    };
    // The cases vary a table of six samples in four chunks, changing either its time runs or its
    // chunk runs. Some keep a total that looks right: chunks of 0, 0, 3 and 3 samples still add up
    // to 6. Others would wrap in 32 bits: 6 + 0xffffffff comes to 5. With the single run {1, 2},
    // four chunks would hold 8 samples.
    const std::vector<Case> cases = {
        {"more samples timed than sized", {{7, 10}}, {{1, 2}, {3, 1}}},
        {"fewer samples timed than sized", {{5, 10}}, {{1, 2}, {3, 1}}},
        {"a sample of no duration", {{5, 10}, {1, 0}}, {{1, 2}, {3, 1}}},
        {"more timed samples than there are, in a later run", {{6, 10}, {0xffffffff, 1}}, {{1, 2}, {3, 1}}},
        {"chunks held do not add up to the samples", {{6, 10}}, {{1, 2}}},
        {"the first run not at chunk 1", {{6, 10}}, {{2, 2}, {3, 1}}},
        {"runs out of order", {{6, 10}}, {{1, 2}, {3, 1}, {2, 1}}},
        {"a run past the last chunk", {{6, 10}}, {{1, 2}, {3, 1}, {9, 1}}},
        {"chunks of no samples", {{6, 10}}, {{1, 0}, {3, 3}}},
        {"no chunk runs", {{6, 10}}, {}},
        {"a run of 2^32 chunks' worth of samples", {{6, 10}}, {{1, 0xffffffff}}},
    };
    for (const Case& refused : cases) {
        EXPECT_FALSE(Table::make(refused.times, refused.chunks, 0, FileColumn(sizes.get(), 0, 6, 4),
                                 FileColumn(offsets.get(), 0, 4, 4)))
            << refused.what;
    }
}

bool ffmpeg(const std::vector<std::string>& arguments) { return hollisk::testing::RunFfmpeg(arguments); }

// Throws where the file does not exist, so it is called only once a fixture has been made.
std::int64_t fileSize(const std::string& path) { return static_cast<std::int64_t>(std::filesystem::file_size(path)); }

// What opening a file gave. The reader is null where opening failed, and callers check it before
// use.
struct Read {
    RecordingInfo info;
    std::unique_ptr<RecordingReader> reader;
};

Read openAs(const std::string& path, Mp4Reading reading)
{
    UniqueFd fd = openFile(path);
    ReaderAnswer opened = openWithFfmpeg(OfferedFile{fd, fileSize(path), 0}, reading);
    if (!opened.reader) {
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded here and the empty result lets the caller stop.
        ADD_FAILURE() << "FFmpeg found no container in " << path;
        return {};
    }
    return {opened.info, std::move(opened.reader)};
}

// Seeks to `start` and reads up to `frames` frames as interleaved samples. Positions and counts
// are in frames, the buffer in samples, hence the factor of `channels`. The result is shorter
// where the reader ends or fails early, so callers compare its size before its content.
std::vector<float> readFrom(RecordingReader& reader, const RecordingInfo& info, std::int64_t start, std::int64_t frames)
{
    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<float> samples(static_cast<std::size_t>(frames) * channels);
    if (!reader.seek(start)) {
        ADD_FAILURE() << "no seek to " << start;
        return {};
    }
    std::int64_t done = 0;
    while (done < frames) {
        const std::int64_t got = reader.read(samples.data() + static_cast<std::size_t>(done) * channels,
                                             std::min<std::int64_t>(frames - done, 1000));
        if (got <= 0) {
            break;
        }
        done += got;
    }
    samples.resize(static_cast<std::size_t>(done) * channels);
    return samples;
}

// The first sample where `got` and `expected` differ, or -1 where they agree.
std::ptrdiff_t firstDifference(const std::vector<float>& got, const float* expected)
{
    // Only the end of `got` is checked, so `expected` must hold at least as many samples. The
    // comparison is exact, with no tolerance, and the result counts samples, not frames.
    const auto [at, _] = std::mismatch(got.begin(), got.end(), expected);
    return at == got.end() ? -1 : at - got.begin();
}

// One fixture and who is expected to read it. The extension of `fileName` tells ffmpeg which
// container to write, and `make` gets the directory too, for files it needs on the way.
struct Mp4Case {
    const char* what;
    const char* fileName;
    std::function<bool(const std::string& path, const TempDir& dir)> make;
    bool ownIndex; // read through our index; false: left to FFmpeg's demuxer
};

using hollisk::testing::Mp4Edit;

// Edits an MP4 file in place; false where it cannot be read or edited.
std::function<bool(const std::string&)> edited(std::function<bool(Mp4Edit&)> edit)
{
    return [edit](const std::string& path) {
        std::optional<Mp4Edit> file = Mp4Edit::Read(path);
        // Nothing is written back unless the edit succeeds, so a failed edit leaves the file as it
        // was and the fixture counts as not made.
        return file && edit(*file) && file->Write(path);
    };
}

// Returns recipes only: no file is made until a case's `make` is called. The lambdas capture by
// value because they outlive this function's locals.
std::vector<Mp4Case> mp4Cases()
{
    const auto made = [](std::vector<std::string> arguments, std::function<bool(const std::string&)> then = {}) {
        return [arguments, then](const std::string& path, const TempDir&) {
            // The output path goes last on the command line, and `then` alters the file only after
            // ffmpeg has succeeded.
            return ffmpeg(arguments + std::vector{path}) && (!then || then(path));
        };
    };
    const auto cutAt = [](double fraction) {
        return [fraction](const std::string& path) {
            // Drops the end of the file: 0.6 keeps the first six tenths. The index must come first
            // in such a file, or the cut would take it away.
            std::filesystem::resize_file(path,
                                         static_cast<std::uintmax_t>(static_cast<double>(fileSize(path)) * fraction));
            return true;
        };
    };
    const auto copiedTo = [](std::vector<std::string> arguments, std::vector<std::string> copy) {
        return [arguments, copy](const std::string& path, const TempDir& dir) {
            // The name ends in .mkv so that ffmpeg writes Matroska, whatever the target is:
            // lecture.mov goes by way of source.mov.mkv. The second ffmpeg run then copies the
            // encoded sound into the target container.
            const std::string source = dir.file("source" + std::filesystem::path(path).extension().string() + ".mkv");
            return ffmpeg(arguments + std::vector{source}) &&
                ffmpeg(std::vector<std::string>{"-i", source} + copy + std::vector{path});
        };
    };
    const std::vector<std::string> aac = ToneInput(44100, 2, 5.0123) + std::vector<std::string>{"-c:a", "aac"};
    return {
        {"M4A, AAC, a length in no whole milliseconds", "memo.m4a", made(aac), true},
        {"M4A, AAC, its index first", "first.m4a", made(aac + std::vector<std::string>{"-movflags", "+faststart"}),
         true},
        {"M4A, ALAC", "lossless.m4a", made(ToneInput(16000, 1, 3) + std::vector<std::string>{"-c:a", "alac"}), true},
        {"MP4, H.264 and AAC", "meeting.mp4",
         made(VideoInput(4) + ToneInput(48000, 2, 4) +
              std::vector<std::string>{"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}),
         true},
        {"MOV, QuickTime's sound description", "lecture.mov",
         copiedTo(ToneInput(48000, 1, 3) + std::vector<std::string>{"-c:a", "aac"}, {"-c", "copy"}), true},
        {"3GP, AMR-NB", "voice.3gp",
         [](const std::string& path, const TempDir& dir) {
             const std::string amr = dir.file("source.amr");
             hollisk::testing::WriteAmrNb(amr, 150);
             // The sound is copied, not encoded, so ffmpeg needs no AMR encoder for this fixture.
             return ffmpeg({"-i", amr, "-c", "copy", path});
         },
         true},
        {"M4A, index first, cut in its sound", "cut.m4a",
         made(aac + std::vector<std::string>{"-movflags", "+faststart"}, cutAt(0.6)), true},
        {"fragmented MP4", "fragments.m4a",
         made(aac + std::vector<std::string>{"-movflags", "frag_keyframe+empty_moov"}), false},
        {"two audio tracks", "two.m4a", made(aac + std::vector<std::string>{"-map", "0:a", "-map", "0:a"}), false},
        {"Opus in MP4", "opus.mp4", made(ToneInput(48000, 1, 3) + std::vector<std::string>{"-c:a", "libopus"}), false},
        {"MP3 in MP4", "mp3.mp4", made(ToneInput(44100, 1, 3) + std::vector<std::string>{"-c:a", "libmp3lame"}), false},
        {"M4A, a frame in its middle overwritten", "damaged.m4a",
         made(aac, [](const std::string& path) { return hollisk::testing::OverwriteMp4Sample(path, 100); }), true},
        {"M4A, a sample of size 0, each in a chunk of its own", "empty-sample.m4a",
         made(aac, edited([](Mp4Edit& file) {
                  // The order matters: with each sample in a chunk of its own, a size of 0 moves
                  // no other sample, since places are added up only within a chunk. In the size
                  // table, 12 bytes of header come before the four-byte sizes, so sample 100,
                  // counted from 0, has its size at byte 412.
                  return file.OneSamplePerChunk() &&
                      file.SetField({"moov", "trak", "mdia", "minf", "stbl", "stsz"}, 12 + 4 * 100, 0);
              })),
         true},
        {"M4A timed at half its decoded rate, as HE-AAC is", "half-rate.m4a",
         made(aac, edited([](Mp4Edit& file) { return file.HalveTimeScale(); })), true},
        {"M4A, mono AAC in a sample entry of 255 channels", "channels.m4a",
         made(ToneInput(44100, 1, 3) + std::vector<std::string>{"-c:a", "aac"},
              // The entry's channel count and sample size, after 8 bytes of reference and 8 of version.
              edited([](Mp4Edit& file) {
                  // One 32-bit write sets two 16-bit fields that lie side by side: 255 channels in
                  // the upper half and a sample size of 16 in the lower.
                  return file.SetField({"moov", "trak", "mdia", "minf", "stbl", "stsd", "mp4a"}, 16, 255 << 16 | 16);
              })),
         true},
    };
}

// The whole track read through our index is first compared with the demuxer's, and then serves as
// the reference for the seeks. A seek that matches it thus matches the demuxer as well.
TEST(Mp4AudioTrack, TakesThePlainTracksAndReadsThemAsFfmpegsDemuxerDoes)
{
    for (const Mp4Case& mp4 : mp4Cases()) {
        SCOPED_TRACE(mp4.what);
        TempDir dir;
        const std::string path = dir.file(mp4.fileName);
        ASSERT_TRUE(mp4.make(path, dir)) << "the fixture could not be made";
        {
            const UniqueFd fd = openFile(path);
            // Asked directly, because opening with our index gives a reader even for the files
            // left to the demuxer, and so would not show which of the two did the reading.
            EXPECT_EQ(openMp4AudioTrack(fd.get(), fileSize(path), kNoHurry) != nullptr, mp4.ownIndex);
        }
        Read own = openAs(path, Mp4Reading::OwnIndex);
        Read demuxer = openAs(path, Mp4Reading::FfmpegDemuxer);
        ASSERT_TRUE(own.reader && demuxer.reader);
        EXPECT_EQ(own.info.frames, demuxer.info.frames);
        EXPECT_EQ(own.info.sampleRate, demuxer.info.sampleRate);
        EXPECT_EQ(own.info.channels, demuxer.info.channels);
        EXPECT_EQ(own.info.sampleFormat, demuxer.info.sampleFormat);

        const std::int64_t frames = own.info.frames;
        const std::vector<float> whole = readFrom(*own.reader, own.info, 0, frames);
        ASSERT_EQ(whole.size(), static_cast<std::size_t>(frames * own.info.channels));
        const std::vector<float> demuxed = readFrom(*demuxer.reader, demuxer.info, 0, frames);
        // Equal sizes have to be certain before the next step, which reads `demuxed` for the
        // length of `whole` without checking its end.
        ASSERT_EQ(demuxed.size(), whole.size());
        EXPECT_EQ(firstDifference(whole, demuxed.data()), -1);
        const auto channels = static_cast<std::size_t>(own.info.channels);
        // The starts go forward and back, and include the last frame and one just after the
        // beginning, so a reader that could only move forward would fail.
        for (const std::int64_t start : {frames / 2, frames - 1, frames / 3 + 7, std::int64_t{1}, frames * 4 / 5}) {
            SCOPED_TRACE("seek to " + std::to_string(start));
            // Near the end fewer frames remain than are asked for: from the last frame the count
            // is 1.
            const std::int64_t count = std::min<std::int64_t>(3000, frames - start);
            const std::vector<float> got = readFrom(*own.reader, own.info, start, count);
            ASSERT_EQ(got.size(), static_cast<std::size_t>(count) * channels);
            EXPECT_EQ(firstDifference(got, whole.data() + static_cast<std::size_t>(start) * channels), -1);
        }
    }
}

// A seek decodes from a little before its frame, and a read across a damaged
// frame goes on past it: neither decodes from the file's start, whatever
// the time base. Counted in packets decoded: a decode from the start to 25 s
// would take a thousand.
TEST(Mp4AudioTrack, SeeksAndDamagedFramesDecodeOnlyNearTheirFrame)
{
    constexpr int kRate = 44100;
    // An AAC packet holds 1024 frames, so 25 s at 44100 is packet 1076, rounded down.
    constexpr std::int64_t kDamagedSample = 25 * kRate / 1024;
    // A chunk of 2 s, its preroll and the read: about 100 packets.
    constexpr std::uint64_t kMostPackets = 3 * kRate / 1024;
    const std::vector<std::string> aac = ToneInput(kRate, 2, 30) + std::vector<std::string>{"-c:a", "aac"};
    struct Case {
        const char* what;
        std::function<bool(const std::string&)> edit;
    };
    const std::vector<Case> cases = {
        {"plain", [](const std::string&) { return true; }},
        {"timed at half its decoded rate", edited([](Mp4Edit& file) { return file.HalveTimeScale(); })},
        {"a frame at 25 s overwritten",
         [](const std::string& path) { return hollisk::testing::OverwriteMp4Sample(path, kDamagedSample); }},
    };
    for (const Case& made : cases) {
        SCOPED_TRACE(made.what);
        TempDir dir;
        const std::string path = dir.file("long.m4a");
        ASSERT_TRUE(ffmpeg(aac + std::vector{path}) && made.edit(path)) << "the fixture could not be made";
        for (const Mp4Reading mp4 : {Mp4Reading::OwnIndex, Mp4Reading::FfmpegDemuxer}) {
            SCOPED_TRACE(mp4 == Mp4Reading::OwnIndex ? "our index" : "FFmpeg's demuxer");
            // Declared before the reader that counts into it, so it is still there when the reader
            // is destroyed. Each reader gets its own counter.
            std::uint64_t packets = 0;
            FfmpegReading reading;
            reading.mp4 = mp4;
            reading.packetsDecoded = &packets;
            UniqueFd fd = openFile(path);
            ReaderAnswer opened = openWithFfmpeg(OfferedFile{fd, fileSize(path), 0}, reading);
            ASSERT_TRUE(opened.reader);
            // The positions below are worked out in frames at this rate, so it must hold for the
            // file with the halved time base too.
            ASSERT_EQ(opened.info.sampleRate, kRate);
            // 1076 * 1024 - 1024 = 1100800, the damaged packet's first frame as the reader counts
            // them.
            const std::int64_t damagedAt = kDamagedSample * 1024 - 1024; // less the priming
            // Each read is 8820 frames long. Those starting 4410 and 3000 frames before the damage
            // run across it; the one from the middle stays well clear. The order jumps back and
            // forth, so no start can rely on where the read before it ended.
            for (const std::int64_t start :
                 {opened.info.frames * 5 / 6, damagedAt - kRate / 10, opened.info.frames / 2, damagedAt - 3000}) {
                SCOPED_TRACE("from " + std::to_string(start));
                // Cleared after opening, so that only this seek and its read are counted.
                packets = 0;
                const std::vector<float> got = readFrom(*opened.reader, opened.info, start, kRate / 5);
                // The full length is due even across the damaged packet: 8820 frames of two
                // channels, 17640 samples. Only the length is checked, not what is heard there.
                EXPECT_EQ(got.size(), static_cast<std::size_t>(kRate / 5 * 2));
                EXPECT_LE(packets, kMostPackets);
            }
        }
    }
}

} // namespace
} // namespace hollisk::audio
