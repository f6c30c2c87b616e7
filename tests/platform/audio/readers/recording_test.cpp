// Opening recordings: unreadable files, lengths, the sample format
// the output is opened in, and long recordings that must open at once.

#include "audio_test_support.h"
#include "recording_corpus.h"

#include "platform/audio/playback_timing.h"
#include "platform/audio/readers/recording.h"
#include "platform/audio/stream/streaming_wave_device.h"
#include "platform/audio/wave_audio_device.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>
#include <vector>

namespace hollisk::audio {
namespace {

using testing::ExpectedRange;
using testing::FakeOutput;
using testing::TempDir;
using testing::WavShape;

double tone(std::int64_t frame, int channel)
{
    return 0.5 * std::sin(static_cast<double>(frame) * (0.05 + 0.01 * channel));
}

void writeTone(const std::string& path, int format, std::int64_t frames = 800)
{
    testing::writeRecording(path, WavShape{format, 1, 8000}, frames, tone);
}

std::string errorOpening(const std::string& path)
{
    try {
        makeSystemAudioService()->open(path);
    } catch (const AudioError& error) {
        return error.what();
    }
    return {};
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- Refused files: see the corpus test ----

TEST(OpenRecording, UnreadableFileIsRefusedWithTheSystemReason)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    TempDir dir;
    const std::string path = dir.file("locked.wav");
    writeTone(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::filesystem::permissions(path, std::filesystem::perms::none);
    const std::string message = errorOpening(path);
    EXPECT_TRUE(contains(message, "\"locked.wav\" cannot be read")) << message;
    EXPECT_TRUE(contains(message, std::generic_category().message(EACCES))) << message;
}

// ---- Opened files ----

TEST(OpenRecording, OpensWavContentWhateverTheNameOrExtension)
{
    const char* names[] = {
        "with spaces.wav",       "rock & roll.wav",   "say \"hello\".wav", "it's.wav",
        "naïve café 日本語.wav", "really-a-wav.flac", "no-extension",
    };
    TempDir dir;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        writeTone(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1600);
        std::unique_ptr<WaveAudioDevice> device;
        ASSERT_NO_THROW(device = makeSystemAudioService()->open(path));
        EXPECT_EQ(device->lengthMs(), 200);
    }
}

template <typename Sample>
void checkFramesReachTheOutputUnchanged(StreamingWaveDevice& device, FakeOutput& output, const std::string& path,
                                        int channels, std::int64_t frames)
{
    const std::vector<Sample> recording = testing::decodeRecording<Sample>(path);
    const std::int64_t buffers = frames / output.format().bufferFrames + 3;
    const std::vector<Sample> sent = testing::pullReady<Sample>(device, output, buffers);
    testing::expectRange(sent, recording, channels, ExpectedRange{0, 0, frames, true},
                         edgeWindowFrames(output.format().sampleRate));
}

TEST(OpenRecording, LengthAndOutputFormatFollowTheRecording)
{
    struct Case {
        const char* name;
        int format;
        int channels;
        int rate;
        std::int64_t frames;
        SampleFormat played;
    };
    const Case cases[] = {
        {"16-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 12345, SampleFormat::Int16},
        {"24-bit mono", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48000, 4799, SampleFormat::Int32},
        {"32-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, 96000, 9601, SampleFormat::Int32},
        {"float stereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 22050, 3001, SampleFormat::Float32},
        {"double mono", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, 16000, 1601, SampleFormat::Float32},
        {"8-bit mono", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, 999, SampleFormat::Int16},
        {"mu-law mono", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 8000, 1234, SampleFormat::Int16},
        {"extensible 6 channels", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 6, 48000, 4801, SampleFormat::Int16},
        {"RF64 24-bit stereo", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 2, 44100, 4411, SampleFormat::Int32},
        {"W64 float mono", SF_FORMAT_W64 | SF_FORMAT_FLOAT, 1, 32000, 3333, SampleFormat::Float32},
        {"no frames", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 0, SampleFormat::Int16},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("recording.wav");
        testing::writeRecording(path, WavShape{c.format, c.channels, c.rate}, c.frames, tone);
        FakeOutput output;
        std::unique_ptr<StreamingWaveDevice> device;
        ASSERT_NO_THROW(device = openStreamingWaveDevice(path, output.factory()));
        EXPECT_EQ(device->lengthMs(), c.frames * 1000 / c.rate);
        EXPECT_EQ(device->positionMs(), 0);
        if (c.frames == 0) {
            device->play(0, 0);
            EXPECT_FALSE(device->isPlaying());
            continue;
        }

        device->play(0, device->lengthMs());
        ASSERT_TRUE(output.isOpen());
        EXPECT_EQ(output.format().sampleRate, c.rate);
        EXPECT_EQ(output.format().channels, c.channels);
        EXPECT_EQ(output.format().sampleFormat, c.played);
        // The buffer lasts the device period at every rate, to the frame.
        EXPECT_GE(output.format().bufferFrames * 1000, kDevicePeriodMs * c.rate - 1000) << "device buffer too short";
        EXPECT_LE(output.format().bufferFrames * 1000, kDevicePeriodMs * c.rate) << "device buffer too long";
        switch (c.played) {
        case SampleFormat::Int16:
            checkFramesReachTheOutputUnchanged<std::int16_t>(*device, output, path, c.channels, c.frames);
            break;
        case SampleFormat::Int32:
            checkFramesReachTheOutputUnchanged<std::int32_t>(*device, output, path, c.channels, c.frames);
            break;
        case SampleFormat::Float32:
            checkFramesReachTheOutputUnchanged<float>(*device, output, path, c.channels, c.frames);
            break;
        }
    }
}

// ---- Long recordings ----

std::uint64_t bytesReadByThisProcess()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

// A recording of many hours, far over 4 GiB, that takes no disk space: the
// header says how long it is and the samples are a hole in a sparse file,
// except for a short marked stretch near its end.
// A file cut short says so. FLAC and MP3 keep the length the encoder wrote
// in their header: such a file opens with the length that can be read, all
// of it as decoded, none of it silence made up, and the notice says how
// much plays. An Ogg file, which has no such length, is refused as cut
// short whether it was cut in its headers or after them.
TEST(OpenRecording, AFileCutShortSaysSo)
{
    TempDir dir;
    struct Case {
        const char* what;
        int format;
        int rate;
        double keep; // of the file's bytes
        const char* says; // in the notice, or in the refusal where none of it plays
        bool opens;
    };
    const Case cases[] = {
        {"FLAC cut in half", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 0.5, "is cut short: 2.0 s of the 4.0 s", true},
        {"MP3 cut in half", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 0.5, "is cut short: 2.0 s of the 4.0 s",
         true},
        {"FLAC cut inside its first frame", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 0.005,
         "cannot be played: it is cut short, and none of its sound can be read", false},
        {"Ogg Vorbis cut in its headers", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 0.02,
         "cannot be played: it is cut short (libsndfile: ", false},
        {"Ogg Opus cut in its headers", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 0.1,
         "cannot be played: it is cut short (libsndfile: ", false},
        {"Ogg Vorbis cut after them", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 0.5,
         "cannot be played: it is cut short, so its length cannot be found.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("cut");
        corpus::writeRecording(path, c.format, 2, c.rate, std::int64_t{c.rate} * 4);
        std::filesystem::resize_file(
            path, static_cast<std::uintmax_t>(static_cast<double>(std::filesystem::file_size(path)) * c.keep));
        if (!c.opens) {
            EXPECT_NE(errorOpening(path).find(c.says), std::string::npos) << errorOpening(path);
            continue;
        }
        // What a decode of the whole file gives, from its start to where it stops.
        SF_INFO header{};
        SNDFILE* whole = sf_open(path.c_str(), SFM_READ, &header);
        ASSERT_NE(whole, nullptr);
        std::vector<std::int16_t> block(4096 * 2);
        std::int64_t decoded = 0;
        for (sf_count_t got = 0; (got = sf_readf_short(whole, block.data(), 4096)) > 0;)
            decoded += got;
        sf_close(whole);
        const Recording file = Recording::open(path);
        EXPECT_LT(file.info().frames, header.frames);
        EXPECT_NEAR(static_cast<double>(file.info().frames), static_cast<double>(decoded), 1152.0)
            << "the length is not what can be read";
        EXPECT_NE(file.info().notice.find(c.says), std::string::npos) << file.info().notice;
        EXPECT_EQ(makeSystemAudioService()->open(path)->notice(), file.info().notice);
    }
}

TEST(OpenRecording, RecordingOfManyHoursOpensWithoutReadingItsSamplesAndPlaysNearItsEnd)
{
    constexpr int kChannels = 2;
    constexpr int kRate = 48000;
    constexpr std::int64_t kFrames = std::int64_t{12} * 3600 * kRate;
    constexpr std::uint64_t kDataBytes = static_cast<std::uint64_t>(kFrames) * kChannels * 2;
    constexpr std::int64_t kMarkFrame = kFrames - 2 * kRate;
    constexpr std::int64_t kMarkFrames = kRate / 4;
    static_assert(kDataBytes > (std::uint64_t{1} << 32));

    struct Case {
        const char* name;
        std::function<std::string(int, int, int, std::uint64_t)> header;
    };
    const Case cases[] = {{"RF64", corpus::rf64Header}, {"W64", corpus::w64Header}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string("long-") + c.name + ".wav");
        const std::string header = c.header(kChannels, kRate, 16, kDataBytes);
        std::vector<std::int16_t> mark(static_cast<std::size_t>(kMarkFrames) * kChannels);
        for (std::size_t i = 0; i < mark.size(); ++i) {
            mark[i] = static_cast<std::int16_t>(static_cast<int>(i * 37 % 20000) - 10000);
        }
        {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, header.data(), header.size()), static_cast<ssize_t>(header.size()));
            const auto markOffset =
                static_cast<off_t>(header.size() + static_cast<std::uint64_t>(kMarkFrame) * kChannels * 2);
            const auto markBytes = mark.size() * sizeof(std::int16_t);
            ASSERT_EQ(::pwrite(fd, mark.data(), markBytes, markOffset), static_cast<ssize_t>(markBytes));
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(header.size() + kDataBytes)), 0);
            ::close(fd);
        }

        FakeOutput output;
        const std::uint64_t readBefore = bytesReadByThisProcess();
        std::unique_ptr<StreamingWaveDevice> device;
        ASSERT_NO_THROW(device = openStreamingWaveDevice(path, output.factory()));
        const std::uint64_t readWhileOpening = bytesReadByThisProcess() - readBefore;
        EXPECT_LT(readWhileOpening, std::uint64_t{1} << 20) << "opening read the samples";
        EXPECT_EQ(device->lengthMs(), kFrames * 1000 / kRate);

        // Play the marked stretch: frames beyond 4 GiB arrive as written.
        const std::int64_t fromMs = kMarkFrame * 1000 / kRate;
        const std::int64_t toMs = (kMarkFrame + kMarkFrames) * 1000 / kRate;
        device->play(fromMs, toMs);
        const auto sent =
            testing::pullReady<std::int16_t>(*device, output, kMarkFrames / output.format().bufferFrames + 3);
        testing::expectRange(sent, mark, kChannels, ExpectedRange{0, 0, kMarkFrames, true}, edgeWindowFrames(kRate));
        EXPECT_EQ(device->positionMs(), toMs);
    }
}

// GSM 6.10 cannot be seeked: what was decoded last is kept, so a segment
// repeated anywhere in a recording longer than what is kept comes from
// memory, exact, and a seek back before it decodes from the start again.
TEST(OpenRecording, UnseekableRecordingRepeatsASegmentPastWhatItKeepsFromMemory)
{
    constexpr int kRate = 8000;
    constexpr std::int64_t kFrames = 20 * kRate;
    constexpr std::size_t kKeptBytes = 2 * kRate * sizeof(std::int16_t); // 2 s of the 20
    TempDir dir;
    const std::string path = dir.file("long.wav");
    writeTone(path, SF_FORMAT_WAV | SF_FORMAT_GSM610, kFrames);
    std::vector<std::int16_t> whole(static_cast<std::size_t>(kFrames));
    {
        SF_INFO info{};
        SNDFILE* reference = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(reference, nullptr);
        ASSERT_EQ(sf_readf_short(reference, whole.data(), kFrames), kFrames);
        sf_close(reference);
    }
    Recording file = Recording::open(path, kKeptBytes);
    const auto playMatches = [&](std::int64_t start) {
        std::vector<std::int16_t> got(kRate);
        return file.seek(start) && file.read(got.data(), kRate) == kRate &&
            std::equal(got.begin(), got.end(), whole.begin() + start);
    };
    const std::int64_t nearTheEnd = kFrames - kRate - 3;
    EXPECT_TRUE(playMatches(nearTheEnd)); // decodes its way there
    const std::uint64_t readBefore = bytesReadByThisProcess();
    for (int repeat = 0; repeat < 5; ++repeat) {
        EXPECT_TRUE(playMatches(nearTheEnd)) << "repeat " << repeat;
    }
    EXPECT_TRUE(playMatches(nearTheEnd - kRate / 2)); // a little before, still kept
    // Reading /proc counts itself (about 100 bytes); one second of GSM is 1625.
    EXPECT_LT(bytesReadByThisProcess() - readBefore, 1024u) << "a repeat decoded again";
    EXPECT_TRUE(playMatches(kRate)); // far back: from the start again
    EXPECT_TRUE(playMatches(kRate + 77));
    EXPECT_TRUE(playMatches(nearTheEnd));
}

} // namespace
} // namespace hollisk::audio
