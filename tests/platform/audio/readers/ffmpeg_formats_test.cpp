// The recordings FFmpeg reads: each container and codec people are sent
// opens with its exact length, reads as the ffmpeg tool decodes it, and
// every seek lands on the frames of a read of the whole. Then files cut
// short, without their index, or with no sound, refused or played as far
// as they go. Fixtures are made with the ffmpeg tool at test time.

#include "audio_test_support.h"
#include "tests/support/ffmpeg_tool.h"
#include "tests/support/hand_made_recordings.h"

#include "platform/audio/readers/dss_stream.h"
#include "platform/audio/readers/ffmpeg_reader.h"
#include "platform/audio/readers/quoted_file_name.h"
#include "platform/audio/readers/reader_refusal.h"
#include "platform/audio/readers/recording.h"
#include "platform/audio/readers/unique_fd.h"
#include "platform/audio/wave_audio_device.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace hollisk::audio {
namespace {

using hollisk::testing::operator+;
using hollisk::testing::ToneInput;
using hollisk::testing::VideoInput;
using testing::TempDir;

// Makes recordings with the ffmpeg tool or byte by byte, opens them through the reader, and checks
// lengths, samples, seeks and refusals. Cases sit in tables whose rows carry a `make` function; it
// runs when a test reaches the row, writes into a fresh temporary directory and returns false if
// the fixture failed. Intact files are compared with the tool's decode first, then the reader's
// own whole read becomes the reference for seeks. Damaged files either throw with expected words
// or open with a length that a whole read must reach. The last tests go below the tables, to
// looping timestamps and passed deadlines.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The output path goes last among the arguments, so callers build the inputs and options first and
// append the path at the end.
bool ffmpeg(const std::vector<std::string>& arguments) { return hollisk::testing::RunFfmpeg(arguments); }

// A file that cannot be opened gives an empty vector rather than an error, so callers that search
// or patch the bytes find nothing in it.
std::vector<char> bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators hand over raw bytes. Formatted stream iterators would skip the bytes
    // that happen to be whitespace and shift everything after them.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole file, so a shorter vector also shortens it. The cut fixtures rely on this.
void writeBytes(const std::string& path, const std::vector<char>& bytes)
{
    // The stream is a temporary, closed at the end of this statement, so the bytes are flushed
    // before the caller opens the path again.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What the ffmpeg tool decodes from the file's default audio stream, as floats.
std::vector<float> decodedByFfmpeg(const std::string& path, const TempDir& dir)
{
    // The name is fixed, which works because the test gives every recording a temporary directory
    // of its own.
    const std::string raw = dir.file("decoded.f32");
    // Raw f32le has no header, so the file is nothing but interleaved samples of 4 bytes. Dropping
    // the video with -vn leaves the sound as the sole output of files that also hold pictures.
    EXPECT_TRUE(ffmpeg({"-i", path, "-vn", "-f", "f32le", raw}));
    const std::vector<char> bytes = bytesOf(raw);
    // The division rounds down to whole samples, and the copy below takes its length from this
    // size: 10 bytes would give 2 floats and copy 8 bytes. The bytes go in unchanged, which needs
    // a host whose floats are little-endian too.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(samples.size() * sizeof(float)),
              reinterpret_cast<char*>(samples.data()));
    return samples;
}

// Reads to the end in blocks of 1000 frames and returns the interleaved samples it got. The buffer
// is sized from the promised length, and the last call still asks for 1000, so a read must stop at
// info().frames. With 220500 frames that makes 221 reads, the last giving 500.
std::vector<float> readWhole(Recording& file)
{
    const auto channels = static_cast<std::size_t>(file.info().channels);
    std::vector<float> samples(static_cast<std::size_t>(file.info().frames) * channels);
    std::int64_t done = 0;
    while (done < file.info().frames) {
        const std::int64_t got = file.read(samples.data() + static_cast<std::size_t>(done) * channels, 1000);
        // Zero or a negative count ends the loop. Without this a file that stops early would be
        // asked for the same frame forever.
        if (got <= 0) {
            break;
        }
        done += got;
    }
    // An EXPECT, because ASSERT can be used only in functions returning void. The vector is then
    // cut to what was read, so callers never compare the untouched zeros behind it.
    EXPECT_EQ(done, file.info().frames) << "a read of the whole ends early";
    samples.resize(static_cast<std::size_t>(done) * channels);
    return samples;
}

// The index of the first sample where `got` and `expected` differ, or -1.
std::int64_t firstDifference(const float* got, const float* expected, std::size_t count)
{
    // Positions here are samples, not frames: in stereo, index 7 is the right sample of frame 3.
    // `expected` is passed without an end, so it must hold at least `count` samples.
    const auto [at, _] = std::mismatch(got, got + count, expected);
    return at == got + count ? -1 : at - got;
}

// One intact recording and what its opening must report. The extension in `fileName` matters: the
// commands mostly name no format, so the ffmpeg tool picks the container from it.
struct Made {
    const char* what;
    const char* fileName;
    // Writes the recording at `path`. `dir` is there for rows that need an intermediate file, such
    // as the MP4 a MOV is copied from.
    std::function<bool(const std::string& path, const TempDir& dir)> make;
    int rate;
    int channels;
    // The length a decode must have: the source's, where the container says
    // where the encoder's priming and padding end; 0 where it does not say,
    // and the length is what the ffmpeg tool decodes.
    std::int64_t frames;
    // Decoders that never settle exactly after a seek (AAC's noise bands,
    // AC-3's dither, AMR, G.723.1) are read in chunks, each by a decoder of its own;
    // past the first chunk they differ a little from one decode by the tool.
    bool sameAsOneDecode;
};

// Lengths in the table are seconds times rate, such as 5 s at 44100 Hz giving 220500 frames, or
// 250 AMR frames of 160 samples giving 40000. Nothing is encoded while the table is built; the
// rows hold functions to call later.
std::vector<Made> madeFiles()
{
    // The arguments are captured by value, since the returned function runs after this one has
    // returned and its locals are gone.
    const auto with = [](std::vector<std::string> arguments) {
        return [arguments](const std::string& path, const TempDir&) { return ffmpeg(arguments + std::vector{path}); };
    };
    const auto amr = [](const std::string& path, const TempDir&) {
        hollisk::testing::WriteAmrNb(path, 250);
        return true;
    };
    // Copies the AMR packets into the 3GP without encoding them again, so the length stays the 250
    // * 160 samples of the plain AMR row.
    const auto amrIn3gp = [](const std::string& path, const TempDir& dir) {
        const std::string amrPath = dir.file("source.amr");
        hollisk::testing::WriteAmrNb(amrPath, 250);
        return ffmpeg({"-i", amrPath, "-c", "copy", path});
    };
    const auto dss = [](hollisk::testing::DssMode mode) {
        return [mode](const std::string& path, const TempDir&) {
            hollisk::testing::WriteDss(path, mode, 120);
            return true;
        };
    };
    // Encodes an MP4 and then copies its streams into the MOV, so both containers get the same
    // kind of packets. The second command runs only if the first succeeded.
    const auto mp4ToMov = [](const std::string& path, const TempDir& dir) {
        const std::string source = dir.file("source.mp4");
        return ffmpeg(VideoInput(5) + ToneInput(48000, 2, 5) +
                      std::vector<std::string>{"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", source}) &&
            ffmpeg({"-i", source, "-c", "copy", path});
    };
    return {
        {"M4A, AAC, as a phone records", "memo.m4a",
         with(ToneInput(44100, 2, 5) + std::vector<std::string>{"-c:a", "aac", "-b:a", "64k"}), 44100, 2, 220500,
         false},
        {"M4A, ALAC", "lossless.m4a", with(ToneInput(16000, 1, 5) + std::vector<std::string>{"-c:a", "alac"}), 16000, 1,
         80000, true},
        {"MP4, H.264 and AAC, a meeting with video", "meeting.mp4",
         with(VideoInput(5) + ToneInput(48000, 2, 5) +
              std::vector<std::string>{"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}),
         48000, 2, 240000, false},
        {"MOV, H.264 and AAC", "lecture.mov", mp4ToMov, 48000, 2, 240000, false},
        {"WebM, Opus and VP8, a browser recording", "screen.webm",
         with(VideoInput(5) + ToneInput(48000, 1, 5) + std::vector<std::string>{"-c:v", "libvpx", "-c:a", "libopus"}),
         48000, 1, 240000, true},
        {"WebM, Vorbis and VP9", "call.webm",
         with(VideoInput(5) + ToneInput(44100, 2, 5) +
              std::vector<std::string>{"-c:v", "libvpx-vp9", "-deadline", "realtime", "-c:a", "libvorbis"}),
         44100, 2, 0, true},
        {"MKV, AAC: frames counted, not timed", "episode.mkv",
         with(ToneInput(44100, 1, 5) + std::vector<std::string>{"-c:a", "aac"}), 44100, 1, 0, false},
        {"WMA in ASF, a dictaphone", "dictation.wma",
         with(ToneInput(22050, 1, 5) + std::vector<std::string>{"-c:a", "wmav2"}), 22050, 1, 0, true},
        {"AMR-NB", "voice.amr", amr, 8000, 1, 250 * 160, false},
        {"3GP, AMR-NB", "voice.3gp", amrIn3gp, 8000, 1, 250 * 160, false},
        {"DSS, standard play, a dictaphone", "dictation.dss", dss(hollisk::testing::DssMode::StandardPlay), 11025, 1, 0,
         true},
        {"DSS, long play (G.723.1)", "long.dss", dss(hollisk::testing::DssMode::LongPlay), 8000, 1, 0, false},
        {"AC-3, broadcast", "broadcast.ac3", with(ToneInput(48000, 2, 5) + std::vector<std::string>{"-c:a", "ac3"}),
         48000, 2, 0, false},
        {"ADTS AAC, a stream", "stream.aac", with(ToneInput(22050, 1, 5) + std::vector<std::string>{"-c:a", "aac"}),
         22050, 1, 0, false},
    };
}

TEST(FfmpegFormats, EachOpensWithItsExactLengthAndEverySeekLandsOnTheWholeReadsFrames)
{
    for (const Made& made : madeFiles()) {
        SCOPED_TRACE(made.what);
        TempDir dir;
        const std::string path = dir.file(made.fileName);
        ASSERT_TRUE(made.make(path, dir)) << "the fixture could not be made";

        Recording file = Recording::open(path);
        EXPECT_EQ(file.info().sampleRate, made.rate);
        EXPECT_EQ(file.info().channels, made.channels);
        const auto channels = static_cast<std::size_t>(made.channels);
        // Decoded before the length check because, for rows with `frames` at 0, the tool's sample
        // count is the expected length. That count covers all channels, hence the multiplication
        // below.
        const std::vector<float> tool = decodedByFfmpeg(path, dir);
        if (made.frames > 0) {
            EXPECT_EQ(file.info().frames, made.frames);
        } else {
            EXPECT_EQ(static_cast<std::size_t>(file.info().frames) * channels, tool.size());
        }

        // Frame 0 is the recording's first, not the encoder's priming.
        const std::vector<float> whole = readWhole(file);
        // Guards the comparison below, which takes its count from `whole` and would run past the
        // end of a shorter `tool`.
        ASSERT_LE(whole.size(), tool.size());
        // One second of samples, or the whole file if it is shorter: for stereo at 44100 Hz, 88200
        // of 441000 samples. Decoders marked as not repeating one decode exactly are held to the
        // tool's samples just this far.
        const std::size_t firstChunk =
            std::min<std::size_t>(whole.size(), static_cast<std::size_t>(made.rate) * channels);
        EXPECT_EQ(firstDifference(whole.data(), tool.data(), made.sameAsOneDecode ? whole.size() : firstChunk), -1);

        // Back and forth, into the middle of blocks and chunks, to the end.
        Recording seeking = Recording::open(path);
        // Seeks run on a second Recording, so they start from a fresh opening and not from one
        // already read to its end.
        const std::int64_t frames = seeking.info().frames;
        // For 80000 frames these are 40000, 0, 79999, 26673, 40000, 16001, 79700, 1, 64000 and
        // 44097. The order jumps both ways, the middle comes twice to show that the same seek
        // repeats itself, and the odd offsets avoid round positions.
        const std::int64_t starts[] = {frames / 2,   0, frames - 1,     frames / 3 + 7,   frames / 2, frames / 5 + 1,
                                       frames - 300, 1, frames * 4 / 5, frames / 2 + 4097};
        std::vector<float> got(2500 * channels);
        for (const std::int64_t start : starts) {
            SCOPED_TRACE("seek to " + std::to_string(start));
            ASSERT_TRUE(seeking.seek(start));
            // Near the end fewer than 2500 frames remain, and the read must return exactly those:
            // 300 from frames - 300, and 1 from the last frame.
            const std::int64_t want = std::min<std::int64_t>(2500, frames - start);
            ASSERT_EQ(seeking.read(got.data(), 2500), want);
            // The reference is this reader's own whole read, not the tool's decode, so the match
            // must be exact even for the codecs that differ from the tool after their first chunk.
            EXPECT_EQ(firstDifference(got.data(), whole.data() + static_cast<std::size_t>(start) * channels,
                                      static_cast<std::size_t>(want) * channels),
                      -1);
        }
        // The end itself is a valid position from which a read gives 0 frames; one frame further
        // is refused.
        EXPECT_FALSE(seeking.seek(frames + 1));
        EXPECT_TRUE(seeking.seek(frames));
        EXPECT_EQ(seeking.read(got.data(), 10), 0);
    }
}

// Patches the first `from` in the file to `to`, of the same length.
bool patched(const std::string& path, const std::string& from, const std::string& to)
{
    std::vector<char> bytes = bytesOf(path);
    const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    // Equal lengths keep the sizes and offsets stored elsewhere in the container true, so the
    // replaced text is the sole damage. A_VORBIS to A_XVORBI, for example, is 8 bytes for 8. A
    // text that is not found fails the fixture instead of leaving the file intact.
    if (at == bytes.end() || from.size() != to.size()) {
        return false;
    }
    std::copy(to.begin(), to.end(), at);
    writeBytes(path, bytes);
    return true;
}

// Keeps the first part of the file, rounded down to a whole byte: 1001 bytes at 0.5 leave 500. It
// returns true just to fit as the second step of a fixture.
bool cutTo(const std::string& path, double fraction)
{
    std::vector<char> bytes = bytesOf(path);
    bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * fraction));
    writeBytes(path, bytes);
    return true;
}

// One damaged recording and its outcome: refused with certain words, played with a notice, or
// played without one. Rows that leave out the last two fields expect an empty notice and have
// their silence unchecked.
struct Damaged {
    const char* what;
    const char* fileName;
    std::function<bool(const std::string& path, const TempDir& dir)> make;
    // What the refusal says; empty where the file plays as far as it goes.
    const char* refusal;
    // Where it plays: what its notice says, if anything; and where not -1,
    // the most frames of silence in a row a read of the whole may hold (a
    // damaged packet's own length).
    const char* notice = "";
    std::int64_t longestSilence = -1;
};

// The longest run of frames whose every sample is silent.
std::int64_t longestSilence(const std::vector<float>& samples, int channels)
{
    std::int64_t longest = 0;
    std::int64_t run = 0;
    const auto width = static_cast<std::size_t>(channels);
    // Steps by whole frames, so `channels` must be at least 1 and a partial frame at the end is
    // left out. A frame counts as silent only if all its channels are exactly 0.
    for (std::size_t frame = 0; frame + width <= samples.size(); frame += width) {
        const bool silent =
            std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(frame),
                        samples.begin() + static_cast<std::ptrdiff_t>(frame + width), [](float x) { return x == 0; });
        // A frame with sound resets the run while `longest` keeps its peak: silent, silent, sound,
        // silent gives runs of 1, 2, 0, 1 and a result of 2.
        run = silent ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// An M4A the ffmpeg tool writes, edited; false where either step fails.
using Mp4Edit = hollisk::testing::Mp4Edit;
std::function<bool(const std::string&, const TempDir&)> editedM4a(std::vector<std::string> arguments,
                                                                  std::function<bool(Mp4Edit&)> edit)
{
    return [arguments, edit](const std::string& path, const TempDir&) {
        if (!ffmpeg(arguments + std::vector{path})) {
            return false;
        }
        std::optional<Mp4Edit> file = Mp4Edit::Read(path);
        // The order matters: the edit needs a parsed file, and writing comes last, so a failed
        // edit leaves the tool's file unchanged and fails the fixture.
        return file && edit(*file) && file->Write(path);
    };
}

// One field of a box, set.
std::function<bool(Mp4Edit&)> setField(std::vector<std::string> path, std::size_t at, std::uint32_t value)
{
    // `at` counts bytes from the start of the box's content, after its size and type. The first 4
    // are version and flags, so in stts, for example, 12 passes the entry count and the first
    // sample count and lands on the first duration.
    return [path, at, value](Mp4Edit& file) { return file.SetField(path, at, value); };
}

// The way down from the top of an MP4 to one of the tables that describe its samples, as the edits
// above and below need it.
std::vector<std::string> sampleTable(const std::string& box) { return {"moov", "trak", "mdia", "minf", "stbl", box}; }

// Every sample in a chunk of its own, and sample `index`'s size set to `size`.
std::function<bool(Mp4Edit&)> sampleSized(std::size_t index, std::uint32_t size)
{
    return [index, size](Mp4Edit& file) {
        // Samples sharing a chunk are located by adding up the sizes before them, so a changed
        // size would move all later samples of that chunk. With one sample per chunk the damage
        // stays with sample `index`. The sizes start after 12 bytes, so sample 30's is at 12 + 120
        // = 132.
        return file.OneSamplePerChunk() && file.SetField(sampleTable("stsz"), 12 + 4 * index, size);
    };
}

// A DSS whose mode byte is `mode`.
std::function<bool(const std::string&, const TempDir&)> dssInMode(char mode)
{
    return [mode](const std::string& path, const TempDir&) {
        hollisk::testing::WriteDss(path, hollisk::testing::DssMode::StandardPlay, 12);
        std::vector<char> bytes = bytesOf(path);
        // Overwrites the mode in an otherwise regular standard play file, which must be longer
        // than 0x2a4 (676) bytes. The '\xff' row expects mode 255 in the message, so the reader
        // has to take this byte as unsigned.
        bytes[0x2a4] = mode;
        writeBytes(path, bytes);
        return true;
    };
}

// Builds the rows from small steps: a set of ffmpeg arguments, then optionally a change to the
// finished file. A fixture fails if either step does, so a row cannot pass on a file that was
// never damaged.
std::vector<Damaged> damagedFiles()
{
    // Without a second step `then` is an empty function, which tests as false and is skipped.
    // Calling it unchecked would throw.
    const auto made = [](std::vector<std::string> arguments, std::function<bool(const std::string&)> then = {}) {
        return [arguments, then](const std::string& path, const TempDir&) {
            return ffmpeg(arguments + std::vector{path}) && (!then || then(path));
        };
    };
    const auto cut = [](double fraction) {
        return [fraction](const std::string& path) { return cutTo(path, fraction); };
    };
    // The DSS counterpart of `made`, for files written by hand: writes the given number of blocks,
    // then keeps a fraction of the bytes.
    const auto dss = [cut](int blocks, double fraction) {
        return [blocks, fraction, cut](const std::string& path, const TempDir&) {
            hollisk::testing::WriteDss(path, hollisk::testing::DssMode::StandardPlay, blocks);
            return cut(fraction)(path);
        };
    };
    const std::vector<std::string> m4a = ToneInput(16000, 1, 4) + std::vector<std::string>{"-c:a", "aac"};
    // The ffmpeg tool writes an MP4's index after the sound unless told +faststart. The same kind
    // of cut therefore loses the index of `m4a` but just the end of the sound here, which is why
    // one is refused and the other plays.
    const std::vector<std::string> indexFirst = m4a + std::vector<std::string>{"-movflags", "+faststart"};
    const std::vector<std::string> webm = ToneInput(48000, 1, 4) + std::vector<std::string>{"-c:a", "libopus"};
    const std::vector<std::string> adts =
        ToneInput(16000, 1, 4) + std::vector<std::string>{"-c:a", "aac", "-f", "adts"};
    const std::vector<std::string> videoOnly = VideoInput(2) + std::vector<std::string>{"-c:v", "mpeg4"};
    // Maps the one input stream 200 times, since without explicit maps the tool would put a single
    // audio stream in the output.
    const std::vector<std::string> manyStreams = [] {
        std::vector<std::string> arguments = ToneInput(8000, 1, 1);
        for (int stream = 0; stream < 200; ++stream) {
            arguments.insert(arguments.end(), {"-map", "0:a"});
        }
        return arguments + std::vector<std::string>{"-c:a", "pcm_s16le", "-f", "matroska"};
    }();
    return {
        {"M4A stopped while recording: cut before its index", "stopped.m4a", made(m4a, cut(0.7)),
         "the recording was not finished: its index is missing"},
        {"M4A with only its start", "start.m4a", made(m4a, cut(0.01)),
         "the recording was not finished: its index is missing"},
        {"M4A with its index first, cut in its sound", "cut.m4a", made(indexFirst, cut(0.6)), "",
         " of the 4.0 s its index gives can be read, and only those play."},
        {"M4A, a frame in its middle overwritten", "frame.m4a",
         made(m4a, [](const std::string& path) { return hollisk::testing::OverwriteMp4Sample(path, 30); }), "", "",
         1024},
        {"M4A, a sample of size 0, each in a chunk of its own", "empty-sample.m4a", editedM4a(m4a, sampleSized(30, 0)),
         "", "", 1024},
        {"M4A, a sample of more than 16 MiB, each in a chunk of its own", "huge-sample.m4a",
         editedM4a(m4a, sampleSized(30, (1u << 24) + 1)), "", "", 1024},
        {"M4A, a chunk of no samples", "no-samples.m4a", editedM4a(m4a, setField(sampleTable("stsc"), 12, 0)),
         "none of its sound can be read: its packets' timing is damaged"},
        {"M4A, samples twice as long as their sound", "long-samples.m4a",
         editedM4a(m4a, setField(sampleTable("stts"), 12, 2048)),
         "none of its sound can be read: its packets' timing is damaged"},
        {"M4A, samples of 2^31 - 1 ticks", "endless-samples.m4a",
         editedM4a(m4a, setField(sampleTable("stts"), 12, 0x7fffffff)),
         "none of its sound can be read: its packets' timing is damaged"},
        {"M4A, an edit from past every sample", "late-edit.m4a",
         editedM4a(m4a, setField({"moov", "trak", "edts", "elst"}, 12, 0x7fffffff)),
         "none of its sound can be read: its packets' timing is damaged"},
        {"M4A, a media time scale of 0", "no-scale.m4a",
         editedM4a(m4a, setField({"moov", "trak", "mdia", "mdhd"}, 12, 0)),
         "its sound stops after its first frames: its packets' timing is damaged"},
        {"AMR whose frames after the third carry no data", "no-data.amr",
         [](const std::string& path, const TempDir&) {
             // Three real frames come first, 480 samples or 60 ms, so decoding starts properly
             // before it meets a thousand frames that give nothing.
             hollisk::testing::WriteAmrNb(path, 3);
             std::vector<char> bytes = bytesOf(path);
             bytes.resize(bytes.size() + 1000, 0x7c); // one byte each: mode 15, no data
             writeBytes(path, bytes);
             return true;
         },
         "its sound stops after its first frames: what follows cannot be decoded"},
        {"DSS in mode 1", "mode1.dss", dssInMode(1), "its DSS encoding (mode 1) is not one this program decodes"},
        {"DSS in mode 3", "mode3.dss", dssInMode(3), "its DSS encoding (mode 3) is not one this program decodes"},
        {"DSS in mode 255", "mode255.dss", dssInMode('\xff'),
         "its DSS encoding (mode 255) is not one this program decodes"},
        {"M4A claiming days", "days.m4a",
         made(indexFirst,
              [](const std::string& path) {
                  // The track's duration (after mdhd's version, two times
                  // and its time scale) becomes 2^31 frames: 37 hours.
                  std::vector<char> bytes = bytesOf(path);
                  const std::string tag = "mdhd";
                  const auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
                  // The four bytes written below begin 20 after the tag: 4 of tag, 4 of version
                  // and flags, 8 of times and 4 of time scale. They end at 24, so a file with
                  // fewer bytes left is turned down before the copy.
                  if (at == bytes.end() || bytes.end() - at < 24) {
                      return false;
                  }
                  // Big-endian 0x7f000000, or 2130706432 ticks; at 16000 per second that is about
                  // 133169 s. The test allows at most 4 s, so a reader that believed this field
                  // would fail.
                  const char days[] = {'\x7f', '\x00', '\x00', '\x00'};
                  std::copy(std::begin(days), std::end(days), at + 20);
                  writeBytes(path, bytes);
                  return true;
              }),
         ""},
        {"WebM cut in its sound", "cut.webm", made(webm, cut(0.5)), ""},
        {"WebM with only its header", "header.webm", made(webm, cut(0.02)), "cannot be played"},
        {"ADTS cut in a frame", "cut.aac", made(adts, cut(0.55)), ""},
        {"DSS cut in a frame", "cut.dss", dss(12, 0.55), ""},
        {"DSS with only its header", "header.dss", dss(12, 0.1), "cannot be played"},
        {"M4A whose box after the header claims 2^63 bytes", "huge.m4a",
         [](const std::string& path, const TempDir&) {
             // ftyp, then a box whose 64-bit size is all ones.
             std::vector<char> bytes = {0, 0, 0,   20,  'f', 't', 'y', 'p', 'M', '4', 'A', ' ', 0,   0,
                                        2, 0, 'M', '4', 'A', ' ', 0,   0,   0,   1,   'm', 'd', 'a', 't'};
             // A box size of 1 says that the real size follows the type as 64 bits, and these
             // eight bytes are that size.
             bytes.resize(bytes.size() + 8, '\xff');
             // Some content for the box to hold. The file ends inside it, so no index ever
             // follows, as in a recording that was stopped.
             bytes.resize(bytes.size() + 4000, 0x55);
             writeBytes(path, bytes);
             return true;
         },
         "the recording was not finished: its index is missing"},
        {"a video with no sound track", "silent.mp4", made(videoOnly), "it has no sound"},
        {"an MP4 with no streams at all", "empty.mp4",
         [](const std::string& path, const TempDir&) {
             // ftyp, then a moov holding only its 108-byte movie header.
             std::vector<char> bytes = {0,   0,   0,   20,  'f', 't', 'y', 'p', 'i', 's', 'o', 'm',
                                        0,   0,   2,   0,   'i', 's', 'o', 'm', 0,   0,   0,   116,
                                        'm', 'o', 'o', 'v', 0,   0,   0,   108, 'm', 'v', 'h', 'd'};
             // Completes the movie header: 8 bytes of size and type plus these 100 make its 108,
             // and 8 more for the enclosing moov make 116. With no track inside, there is no
             // stream to find.
             bytes.resize(bytes.size() + 100, 0);
             writeBytes(path, bytes);
             return true;
         },
         "it has no sound"},
        {"200 audio streams: the first plays", "many.mkv", made(manyStreams), ""},
        {"an audio stream in an encoding FFmpeg has no decoder for", "unknown.mka",
         made(ToneInput(8000, 1, 1) + std::vector<std::string>{"-c:a", "libvorbis"},
              [](const std::string& path) { return patched(path, "A_VORBIS", "A_XVORBI"); }),
         "it uses an encoding this program cannot decode"},
    };
}

TEST(FfmpegFormats, DamagedFilesAreRefusedInPlainWordsOrPlayAsFarAsTheyGo)
{
    for (const Damaged& damaged : damagedFiles()) {
        SCOPED_TRACE(damaged.what);
        TempDir dir;
        const std::string path = dir.file(damaged.fileName);
        ASSERT_TRUE(damaged.make(path, dir)) << "the fixture could not be made";
        std::string message;
        try {
            Recording file = Recording::open(path);
            // Reached only if opening did not throw, so a row that names a refusal fails here.
            EXPECT_STREQ(damaged.refusal, "") << "opened, but must be refused";
            // The length is what can be read, to its last frame.
            EXPECT_LE(file.info().frames, std::int64_t{4} * file.info().sampleRate);
            // The read checks that it reaches the promised length. A file whose index claims more
            // than can be decoded would fail in it.
            const std::vector<float> whole = readWhole(file);
            EXPECT_EQ(whole.size(), static_cast<std::size_t>(file.info().frames * file.info().channels));
            // Rows without an expected notice demand an empty one, so a file reported as cut short
            // by mistake fails too.
            if (*damaged.notice != 0) {
                EXPECT_TRUE(contains(file.info().notice, quotedFileName(path) + " is cut short: "))
                    << file.info().notice;
                EXPECT_TRUE(contains(file.info().notice, damaged.notice)) << file.info().notice;
            } else {
                EXPECT_EQ(file.info().notice, "");
            }
            // The 1024 in the table is the length of one AAC packet: damage to one sample may
            // silence that packet but must not spread to its neighbours.
            if (damaged.longestSilence >= 0) {
                EXPECT_LE(longestSilence(whole, file.info().channels), damaged.longestSilence);
            }
            // A file that played is finished here; the checks after the catch block are for
            // refusals and would find no message.
            continue;
        } catch (const AudioError& error) {
            message = error.what();
        }
        // Comes first because every text contains the empty string: without it, a file that should
        // play but was refused would pass the next check.
        ASSERT_STRNE(damaged.refusal, "") << "refused: " << message;
        EXPECT_TRUE(contains(message, damaged.refusal)) << message;
        EXPECT_TRUE(contains(message, quotedFileName(path))) << message;
        // FFmpeg's words come only as a detail after ours.
        const std::string plain = message.substr(0, message.find(" (FFmpeg: "));
        EXPECT_FALSE(contains(plain, "moov")) << message;
        EXPECT_FALSE(contains(plain, "Invalid data")) << message;
    }
}

// A WebM the fuzzer made (808 bytes after minimising), whose timestamps sent
// the reader's decoder back and forth without end: each read must end, with
// what it could read or nothing, and the seeks around it too.
const unsigned char kWebmThatLoopedTheReader[] = {
    0x1a, 0x45, 0xdf, 0xa3, 0x9f, 0x42, 0x86, 0x81, 0x01, 0x42, 0xf7, 0x81, 0x01, 0x42, 0xf2, 0x81, 0x04, 0x42, 0xf3,
    0x81, 0x08, 0x42, 0x82, 0x84, 0x77, 0x65, 0x62, 0x6d, 0x42, 0x87, 0x81, 0x04, 0x42, 0x85, 0x81, 0x02, 0x18, 0x2a,
    0xd7, 0xb1, 0x8d, 0x4c, 0x61, 0x76, 0x66, 0x35, 0x39, 0x2e, 0x32, 0x37, 0x2e, 0x31, 0x30, 0x30, 0x44, 0x89, 0x88,
    0x40, 0x82, 0xf8, 0x04, 0x00, 0x00, 0x00, 0x00, 0x16, 0x54, 0xae, 0x6b, 0x40, 0xad, 0xae, 0x84, 0x55, 0xb9, 0x81,
    0x01, 0xae, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5c, 0xd7, 0x81, 0x02, 0x73, 0xc5, 0x88, 0xaf, 0x52, 0xeb,
    0x67, 0xae, 0x9c, 0x81, 0x00, 0x22, 0xb5, 0x9c, 0x83, 0x75, 0x6e, 0x64, 0x88, 0x81, 0x00, 0x86, 0x86, 0x41, 0x5f,
    0x4f, 0x50, 0x55, 0x53, 0x56, 0xaa, 0x83, 0x10, 0x87, 0xc5, 0x56, 0xbb, 0x84, 0x04, 0xc4, 0xb4, 0x00, 0x83, 0x81,
    0x02, 0xe1, 0x91, 0x9f, 0x81, 0x01, 0xb5, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x1f,
    0x43, 0xb6, 0x75, 0x53, 0x54, 0xe7, 0x81, 0x00, 0xa3, 0x41, 0x0d, 0x82, 0x00, 0x00, 0x80, 0x98, 0xb4, 0xaf, 0xe1,
    0xd9, 0x74, 0x73, 0x30, 0x30, 0x30, 0x30, 0x00, 0x00, 0x1f, 0x43, 0xb6, 0x75, 0x53, 0x54, 0xe7, 0x81, 0x00, 0xa3,
    0x41, 0x0d, 0x82, 0x00, 0x00, 0x80, 0x98, 0xb4, 0xaf, 0xe1, 0xd9, 0x4e, 0x3c, 0x66, 0xf2, 0xac, 0x3c, 0x69, 0xaa,
    0x9a, 0x4d, 0xd3, 0xbb, 0x74, 0x1a, 0xfc, 0x05, 0x22, 0x04, 0x00, 0xc2, 0x89, 0xf5, 0xf6, 0x43, 0x8f, 0x6d, 0xa7,
    0x36, 0xf6, 0x34, 0x00, 0x00, 0x40, 0x60, 0x00, 0x00, 0x4f, 0xd2, 0x24, 0xa7, 0xc9, 0x75, 0x55, 0xd9, 0xd6, 0xda,
    0xa9, 0x1b, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x30, 0xf1, 0x6a, 0xd2, 0x38, 0xac, 0x8c, 0x64, 0x08, 0xae, 0xd0, 0xf0, 0x5c,
    0x40, 0xb2, 0xce, 0x91, 0xd1, 0x33, 0x28, 0x60, 0x15, 0xd5, 0x79, 0x2d, 0x75, 0xa2, 0x84, 0x00, 0xcd, 0xfe, 0x60,
    0x1c, 0x53, 0xbb, 0x6b, 0x92, 0xbb, 0x90, 0xb3, 0x81, 0x07, 0xb7, 0x8b, 0xf7, 0x81, 0x01, 0xf1, 0x82, 0x02, 0x69,
    0xf0, 0x82, 0x01, 0x13, 0x40, 0xb2, 0xce, 0x91, 0xd1, 0x33, 0x28, 0x60, 0x15, 0xd5, 0x79, 0x2d, 0x75, 0xa2, 0x84,
    0x00, 0xcd, 0xfe, 0x60, 0x1c, 0x53, 0xbb, 0x6b, 0x92, 0xbb, 0x90, 0xb3, 0x81, 0x07, 0xb7, 0x8b, 0xf7, 0x81, 0x01,
    0xf1, 0x82, 0x02, 0x69, 0xf0, 0x82, 0x01, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2a, 0x2a,
    0x2a, 0x2a, 0x2a, 0x2a, 0x2a, 0x0f, 0x84, 0xd0, 0x82, 0xc8, 0xa8, 0x15, 0x7a, 0xe7, 0xbe, 0x81, 0xda, 0xc4, 0x44,
    0x7a, 0x52, 0x3d, 0xc1, 0x2f, 0x44, 0xbd, 0xe5, 0x94, 0x3a, 0x50, 0xd8, 0x59, 0xcb, 0xc9, 0x3f, 0x73, 0x46, 0x1f,
    0xf9, 0x9d, 0x80, 0x69, 0xad, 0xa0, 0x41, 0x41, 0xa1, 0x41, 0x37, 0x82, 0x01, 0xf5, 0x00, 0x98, 0xb4, 0xe9, 0xe6,
    0xcf, 0xc4, 0x92, 0x52, 0xc3, 0x68, 0x3e, 0x7d, 0x5a, 0xc9, 0x18, 0x5f, 0x9f, 0xf8, 0x03, 0xfb, 0x48, 0xb8, 0xee,
    0xed, 0xca, 0xd6, 0xb1, 0xca, 0x2d, 0x10, 0x96, 0xcd, 0x4a, 0x94, 0xd0, 0x74, 0xc7, 0xeb, 0xb7, 0x21, 0xf1, 0x67,
    0xef, 0x51, 0xdb, 0xbf, 0xde, 0x9d, 0xfc, 0x65, 0x26, 0x95, 0xa0, 0xf6, 0x27, 0x74, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x01, 0x30, 0xf1, 0x6a, 0xd2, 0x38, 0xac, 0x8c, 0x64, 0x08, 0xae, 0xd0, 0xf0, 0x5c, 0x40, 0xb2,
    0xce, 0x91, 0xd1, 0x33, 0x28, 0x60, 0x15, 0xd5, 0x79, 0x2d, 0x75, 0xa2, 0x84, 0x00, 0xcd, 0xfe, 0x60, 0x1c, 0x53,
    0xbb, 0x6b, 0x92, 0xbb, 0x90, 0xb3, 0x81, 0x07, 0xb7, 0x8b, 0xf7, 0x81, 0x01, 0xf1, 0x82, 0x02, 0x69, 0xf0, 0x82,
    0x01, 0x13, 0x40, 0xb2, 0xce, 0x91, 0xd1, 0x33, 0x28, 0x60, 0x15, 0xd5, 0x79, 0x2d, 0x75, 0xa2, 0x84, 0x00, 0xcd,
    0xfe, 0x60, 0x1c, 0x53, 0xbb, 0x6b, 0x92, 0xbb, 0x90, 0xb3, 0x81, 0x07, 0xb7, 0x8b, 0xf7, 0x81, 0x01, 0xf1, 0x82,
    0x02, 0x69, 0xf0, 0x82, 0x01, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x30, 0xf1, 0x6a, 0xd2, 0x38, 0xac, 0x8c, 0x64, 0x08, 0xae, 0xd0,
    0xf0, 0x5c, 0x40, 0x02, 0x69, 0xf0, 0x82, 0x01, 0x13, 0x60, 0x15, 0xd5, 0x79, 0x2d, 0x75, 0xa2, 0x84, 0x00, 0xcd,
    0xfe, 0x60, 0x1c, 0x53, 0xbb, 0x6b, 0x92, 0xbb, 0x90, 0xb3, 0x81, 0x07, 0xb7, 0x8b, 0xf7, 0x81, 0x01, 0xf1, 0x82,
    0x02, 0x69, 0xf0, 0x82, 0x01, 0x13, 0x40, 0xb2, 0xce, 0x91, 0xd1, 0x33, 0x28, 0x60, 0x15, 0xd5, 0x79, 0x2d, 0x75,
    0xa2, 0x84, 0x00, 0xcd, 0xfe, 0x60, 0x1c, 0x53, 0xbb, 0x6b, 0x92, 0xbb, 0x90, 0xb3, 0x81, 0x07, 0xb7, 0x8b, 0xf7,
    0x81, 0x01, 0xf1, 0x82, 0x02, 0x69, 0xf0, 0x82, 0x01, 0x13,
};

TEST(FfmpegFormats, AReadEndsWhereDamagedTimestampsWouldSendTheDecoderBackAndForth)
{
    TempDir dir;
    const std::string path = dir.file("looping.webm");
    {
        // The inner block closes the stream, so all the bytes are in the file before it is opened
        // for reading.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(kWebmThatLoopedTheReader), sizeof kWebmThatLoopedTheReader);
    }
    // Opening reads the start: it ends too, with the file refused where
    // that read ends early.
    std::optional<Recording> opened;
    try {
        opened.emplace(Recording::open(path, 4096));
    } catch (const AudioError& error) {
        // Refusal is a good outcome as well, if it blames the timing. There is nothing left to
        // read then, so the test ends.
        EXPECT_TRUE(contains(error.what(), "its packets' timing is damaged")) << error.what();
        return;
    }
    Recording& file = *opened;
    const RecordingInfo& info = file.info();
    std::vector<float> block(std::size_t{1024} * static_cast<std::size_t>(info.channels));
    // The reads and seeks that kept it going: forward from the start, then
    // to the middle, a third and the end.
    for (int i = 0; i < 3; ++i) {
        // The real check is that the call returns at all. The count is merely bounded by the 1024
        // frames `block` has room for, since how much can be decoded is left open.
        EXPECT_LE(file.read(block.data(), 1024), 1024);
    }
    for (const std::int64_t start :
         {std::int64_t{0}, info.frames / 2, info.frames / 3, std::int64_t{0}, info.frames - 10}) {
        // A refused seek is accepted and its read skipped; frames - 10 is even negative for a
        // recording shorter than 10 frames.
        if (file.seek(start)) {
            EXPECT_LE(file.read(block.data(), 1024), 1024) << "from " << start;
        }
    }
}

// Counting a DSS file's LP frames reads all of them: a pass not done by the
// open's deadline gives the file up, as the demuxer then does. SP frames
// are counted from the file's size alone.
TEST(FfmpegFormats, ADssPassNotDoneByTheDeadlineGivesTheFileUp)
{
    TempDir dir;
    const std::string longPlay = dir.file("long.dss");
    const std::string standardPlay = dir.file("standard.dss");
    hollisk::testing::WriteDss(longPlay, hollisk::testing::DssMode::LongPlay, 20);
    hollisk::testing::WriteDss(standardPlay, hollisk::testing::DssMode::StandardPlay, 20);
    // Taken once for both files, so the deadlines an hour ahead and a second ago do not depend on
    // how long the test itself takes.
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [path, mode] : {std::pair{longPlay, "LP"}, std::pair{standardPlay, "SP"}}) {
        SCOPED_TRACE(mode);
        const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
        // Shows first that the file opens when there is time, so a null below can only come from
        // the deadline.
        EXPECT_NE(openDssStream(fd.get(), size, now + std::chrono::hours(1)), nullptr);
        // Compares two truths: the result must be null for the long play file and not null for the
        // standard play one, whose count needs no pass over the frames.
        EXPECT_EQ(openDssStream(fd.get(), size, now - std::chrono::seconds(1)) == nullptr, path == longPlay);
    }
}

// Every pass at opening keeps its deadline: a deadline already passed
// refuses the file, at the probe or at the survey of a stream without an
// index, which reads it all. (Our DSS pass keeps it too: see above.) The
// benchmark's row says how long a hostile open takes with the program's
// own deadlines.
TEST(FfmpegFormats, AnOpenPastItsDeadlineIsRefusedWhereverItIsReading)
{
    TempDir dir;
    const std::string hostile = dir.file("one-byte-frames.dss");
    hollisk::testing::WriteDssOfOneByteFrames(hostile, 2000);
    const std::string webm = dir.file("call.webm");
    ASSERT_TRUE(ffmpeg(ToneInput(48000, 1, 2) + std::vector<std::string>{"-c:a", "libopus", webm}));
    // A negative limit has run out before the opening begins, so the result does not hang on the
    // machine's speed.
    constexpr std::chrono::milliseconds kPassed{-1};
    struct Case {
        const char* what;
        std::string path;
        FfmpegReading reading;
    };
    // Each of the two settings changes a single limit and leaves the other at its default, so a
    // refusal shows that this one limit was kept.
    FfmpegReading openPassed;
    openPassed.openLimit = kPassed;
    FfmpegReading scanPassed;
    scanPassed.scanLimit = kPassed;
    const Case cases[] = {
        {"a DSS of one-byte frames, probed late", hostile, openPassed},
        {"the packet survey of a stream without an index", webm, scanPassed},
    };
    for (const Case& late : cases) {
        SCOPED_TRACE(late.what);
        const auto size = static_cast<std::int64_t>(std::filesystem::file_size(late.path));
        {
            // Opens the same file with the default limits first; otherwise a broken fixture could
            // be taken for a kept deadline. The late attempt gets a descriptor of its own, so
            // nothing the first did to its file position or ownership carries over.
            UniqueFd fd(::open(late.path.c_str(), O_RDONLY | O_CLOEXEC));
            EXPECT_TRUE(openWithFfmpeg(OfferedFile{fd, size, 0}, FfmpegReading{}).reader) << "opens in time";
        }
        UniqueFd fd(::open(late.path.c_str(), O_RDONLY | O_CLOEXEC));
        try {
            openWithFfmpeg(OfferedFile{fd, size, 0}, late.reading);
            ADD_FAILURE() << "opened past its deadline";
        } catch (const ReaderRefusal& refusal) {
            // The words are checked because the same exception type also carries other refusals,
            // such as a damaged file, which would say nothing about the deadline.
            EXPECT_TRUE(contains(refusal.what(), "it took too long to open")) << refusal.what();
        }
    }
}

} // namespace
} // namespace hollisk::audio
