// The generated corpus: each file opens and its seeks land on the frames of
// a decode of the whole, or it is refused with a plain message of the
// expected kind that names it. Then segments of the formats whose seeking is
// not libsndfile's own (lossy, not seekable) through the playing device.

#include "audio_test_support.h"
#include "recording_corpus.h"

#include "platform/audio/playback_timing.h"
#include "platform/audio/readers/quoted_file_name.h"
#include "platform/audio/readers/recording.h"
#include "platform/audio/readers/recording_bounds.h"
#include "platform/audio/stream/streaming_wave_device.h"
#include "platform/audio/wave_audio_device.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace hollisk::audio {
namespace {

using corpus::Outcome;
using testing::TempDir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What a refusal of each kind says, in the user's terms.
std::string phraseOf(Outcome outcome)
{
    switch (outcome) {
    case Outcome::NotFound:
        return "does not exist";
    case Outcome::Unreadable:
        return "cannot be read";
    case Outcome::Folder:
        return "is a folder, not a recording";
    case Outcome::NotRegular:
        return "is not a regular file";
    case Outcome::Empty:
        return "is empty";
    case Outcome::UnknownFormat:
        return "is not a recording in any format this program reads";
    case Outcome::DamagedHeader:
        return "its header is damaged";
    case Outcome::RateOutOfRange:
        return "Hz is outside the 1 kHz to 768 kHz this program plays";
    case Outcome::TooManyChannels:
        return "channels, more than the 64 this program plays";
    case Outcome::TooLong:
        return "is longer than the 24 days this program can address";
    case Outcome::UnknownLength:
        return "its length cannot be found";
    case Outcome::CutShort:
        return "it is cut short";
    case Outcome::Plays:
        break;
    }
    return "(plays)";
}

struct Reference {
    SF_INFO info{};
    std::vector<std::int16_t> samples; // the whole file, decoded in order
};

Reference decodeWhole(const std::string& path)
{
    Reference reference;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &reference.info);
    if (file == nullptr) {
        ADD_FAILURE() << "libsndfile cannot read the reference: " << sf_strerror(nullptr);
        return reference;
    }
    std::vector<std::int16_t> block(4096 * static_cast<std::size_t>(reference.info.channels));
    sf_count_t got = 0;
    while ((got = sf_readf_short(file, block.data(), 4096)) > 0) {
        reference.samples.insert(reference.samples.end(), block.begin(),
                                 block.begin() + static_cast<std::ptrdiff_t>(got * reference.info.channels));
    }
    sf_close(file);
    return reference;
}

// Lossy decoders may differ from the whole decode in the last bit of a
// sample (float rounding in the decoder's state); a frame off, or the
// unsettled first blocks after a seek, differ by far more.
int toleranceOf(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_III:
        return 1;
    default:
        return 0;
    }
}

// Seeks forward and back, as the segment loop does, and reads in odd-sized
// blocks; every frame must be the whole decode's.
void expectSeeksLandExactly(Recording& file, const Reference& reference)
{
    const std::int64_t frames = file.info().frames;
    const auto channels = static_cast<std::size_t>(file.info().channels);
    const int tolerance = toleranceOf(reference.info.format);
    const std::int64_t starts[] = {frames / 2, 0, frames * 3 / 4, frames / 4, frames / 2, frames / 2 + 1, frames - 100};
    std::vector<std::int16_t> got(777 * channels);
    for (const std::int64_t start : starts) {
        SCOPED_TRACE("seek to " + std::to_string(start));
        if (start < 0 || start > frames) {
            continue;
        }
        ASSERT_TRUE(file.seek(start));
        const std::int64_t expected = std::min<std::int64_t>(777, frames - start);
        ASSERT_EQ(file.read(got.data(), 333), std::min<std::int64_t>(333, expected));
        if (expected > 333) {
            ASSERT_EQ(file.read(got.data() + 333 * channels, 777 - 333), expected - 333);
        }
        int worst = 0;
        std::int64_t firstWrong = -1;
        for (std::size_t i = 0; i < static_cast<std::size_t>(expected) * channels; ++i) {
            const int error = std::abs(got[i] - reference.samples[static_cast<std::size_t>(start) * channels + i]);
            if (error > tolerance && firstWrong < 0) {
                firstWrong = static_cast<std::int64_t>(i / channels);
            }
            worst = std::max(worst, error);
        }
        EXPECT_LE(worst, tolerance) << "first wrong frame " << firstWrong << " after the seek";
    }
}

// A sparse file of many hours: its marked stretch near the end, read after a seek.
void expectMarkNearTheEnd(Recording& file)
{
    const std::int64_t start = file.info().frames - corpus::kMarkFromEnd;
    ASSERT_TRUE(file.seek(start));
    std::vector<std::int16_t> got(static_cast<std::size_t>(corpus::kMarkFrames));
    ASSERT_EQ(file.read(got.data(), corpus::kMarkFrames), corpus::kMarkFrames);
    for (std::int64_t i = 0; i < corpus::kMarkFrames; ++i) {
        ASSERT_EQ(got[static_cast<std::size_t>(i)], corpus::markSample(i)) << "frame " << i << " of the mark";
    }
}

TEST(RecordingCorpus, EachFilePlaysExactlyOrIsRefusedPlainlyByKind)
{
    TempDir dir;
    for (const corpus::Entry& entry : corpus::entries()) {
        SCOPED_TRACE(entry.what);
        const std::string path = entry.fileName.front() == '/' ? entry.fileName : dir.file(entry.fileName);
        entry.make(path);

        std::string message;
        try {
            Recording file = Recording::open(path);
            if (entry.expected != Outcome::Plays) {
                ADD_FAILURE() << "opened, but must be refused with \"" << phraseOf(entry.expected) << "\"";
                continue;
            }
            if (entry.decodeWhole) {
                const Reference reference = decodeWhole(path);
                EXPECT_EQ(file.info().frames, reference.info.frames);
                EXPECT_EQ(file.info().channels, reference.info.channels);
                EXPECT_EQ(file.info().sampleRate, reference.info.samplerate);
                ASSERT_EQ(reference.samples.size(),
                          static_cast<std::size_t>(reference.info.frames * reference.info.channels));
                expectSeeksLandExactly(file, reference);
            } else {
                EXPECT_LE(framesToMs(file.info().frames, file.info().sampleRate), kMaxLengthMs);
                expectMarkNearTheEnd(file);
            }
            continue;
        } catch (const AudioError& error) {
            message = error.what();
        }

        ASSERT_NE(entry.expected, Outcome::Plays) << "refused: " << message;
        EXPECT_TRUE(contains(message, phraseOf(entry.expected))) << message;
        EXPECT_TRUE(contains(message, quotedFileName(path))) << message;
        // The plain reason says nothing of libsndfile's internals; its own
        // words come only as a detail after it.
        const std::string plain = message.substr(0, message.find(" (libsndfile: "));
        for (const char* internal : {"nternal", "SF_INFO", "struct", "sndfile", "Unspecified"}) {
            EXPECT_FALSE(contains(plain, internal)) << message;
        }
        // The error report adds no full stop after this one, and there is only one.
        ASSERT_GE(message.size(), 2u);
        EXPECT_EQ(message.back(), '.') << message;
        EXPECT_NE(message[message.size() - 2], '.') << message;
    }
}

sf_count_t readAll(SNDFILE* file, std::int16_t* out, sf_count_t frames) { return sf_readf_short(file, out, frames); }
sf_count_t readAll(SNDFILE* file, std::int32_t* out, sf_count_t frames) { return sf_readf_int(file, out, frames); }
sf_count_t readAll(SNDFILE* file, float* out, sf_count_t frames) { return sf_readf_float(file, out, frames); }

// Reads at `start` after `file` seeked there, against libsndfile's decode of
// the whole in the same sample type.
template <typename Sample> void expectSameAsWholeDecode(Recording& file, const std::string& path, std::int64_t start)
{
    SF_INFO info{};
    SNDFILE* whole = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(whole, nullptr);
    std::vector<Sample> reference(static_cast<std::size_t>(info.frames * info.channels));
    ASSERT_EQ(readAll(whole, reference.data(), info.frames), info.frames);
    sf_close(whole);
    const std::int64_t count = std::min<std::int64_t>(500, info.frames - start);
    std::vector<Sample> got(static_cast<std::size_t>(count * info.channels));
    ASSERT_TRUE(file.seek(start));
    ASSERT_EQ(file.read(got.data(), count), count);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), reference.begin() + start * info.channels));
}

// Files libsndfile cannot seek in, read forward and back, whether what they
// keep decoded holds all of them, part or none (then every seek back decodes
// again from the start), and in every sample type.
TEST(RecordingCorpus, UnseekableFormatsSeekExactlyHoweverLittleTheyKeepDecoded)
{
    const int formats[] = {SF_FORMAT_WAV | SF_FORMAT_GSM610, SF_FORMAT_WAV | SF_FORMAT_G721_32,
                           SF_FORMAT_WAV | SF_FORMAT_NMS_ADPCM_16};
    const std::size_t caches[] = {kDecodedCacheBytes, 0, 10000};
    TempDir dir;
    for (const int format : formats) {
        const std::string path = dir.file("unseekable.wav");
        corpus::writeRecording(path, format, 1, 8000, 20000);
        const Reference reference = decodeWhole(path);
        ASSERT_EQ(reference.info.seekable, 0) << "libsndfile now seeks in it: this test needs another format";
        for (const std::size_t cache : caches) {
            SCOPED_TRACE("format " + std::to_string(format) + ", keeping " + std::to_string(cache) + " bytes");
            Recording file = Recording::open(path, cache);
            expectSeeksLandExactly(file, reference);
            expectSameAsWholeDecode<float>(file, path, 12345);
            expectSameAsWholeDecode<std::int32_t>(file, path, 4321);
            expectSameAsWholeDecode<std::int16_t>(file, path, 0);
        }
    }
}

// Segments played as the loop plays them: one from the middle, then one
// that starts earlier, so the file seeks back. After the edge window that
// hides each join, every frame is the whole decode's.
TEST(RecordingCorpus, SegmentsOfLossyAndUnseekableFormatsPlayFromTheirExactFrame)
{
    struct Case {
        const char* name;
        int format;
        int channels;
        int rate;
    };
    const Case cases[] = {
        {"GSM 6.10 WAV", SF_FORMAT_WAV | SF_FORMAT_GSM610, 1, 8000},
        {"MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100},
        {"Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100},
        {"Ogg Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 1, 48000},
        {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("segments");
        corpus::writeRecording(path, c.format, c.channels, c.rate, std::int64_t{c.rate} * 8);
        const std::vector<std::int16_t> whole = testing::decodeRecording<std::int16_t>(path);

        testing::FakeOutput output;
        std::unique_ptr<StreamingWaveDevice> device = openStreamingWaveDevice(path, output.factory());
        const std::int64_t window = edgeWindowFrames(c.rate);
        const std::int64_t startsMs[] = {5000, 1250, 3337, 6101, 1250};
        constexpr std::int64_t kLengthMs = 300;
        for (const std::int64_t fromMs : startsMs) {
            device->play(fromMs, fromMs + kLengthMs);
        }
        const std::int64_t frames = msToFrames(kLengthMs, c.rate);
        const std::int64_t buffers = std::ssize(startsMs) * frames / output.format().bufferFrames + 3;
        const std::vector<std::int16_t> sent = testing::pullReady<std::int16_t>(*device, output, buffers);
        for (std::size_t i = 0; i < std::size(startsMs); ++i) {
            SCOPED_TRACE("play from " + std::to_string(startsMs[i]) + " ms");
            const bool last = i + 1 == std::size(startsMs);
            testing::expectRange(sent, whole, c.channels,
                                 testing::ExpectedRange{static_cast<std::int64_t>(i) * frames,
                                                        msToFrames(startsMs[i], c.rate), frames, last},
                                 window);
        }
    }
}

} // namespace
} // namespace hollisk::audio
