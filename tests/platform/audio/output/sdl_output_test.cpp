// The system service end to end through SDL: the `disk` driver writes what
// the callback produced to a file, in real time, so a short run shows the
// frames as an output would have played them.

#include "audio_test_support.h"

#include "platform/audio/output/sdl_audio_output.h"
#include "platform/audio/output/system_audio_output.h"
#include "platform/audio/playback_timing.h"
#include "platform/audio/wave_audio_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace hollisk::audio {
namespace {

using testing::ExpectedRange;
using testing::TempDir;

constexpr int kRate = 8000;

// Never zero and never far from its neighbours' level, so any silence in
// the output is the engine's, not the recording's.
std::vector<std::int16_t> neverSilent(std::int64_t frames)
{
    std::vector<std::int16_t> samples;
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        samples.push_back(static_cast<std::int16_t>(8000 + frame * 37 % 4000));
    }
    return samples;
}

std::vector<std::int16_t> readRaw16(const std::string& path)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(std::filesystem::file_size(path)) / 2);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    return samples;
}

TEST(SdlOutput, DiskDriverRecordsTwoQueuedRangesBackToBack)
{
    TempDir dir;
    const std::string recordingPath = dir.file("speech.wav");
    const std::string outputPath = dir.file("output.raw");
    const std::vector<std::int16_t> recording = neverSilent(2 * kRate);
    testing::writeRecording16(recordingPath, 1, kRate, recording);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", outputPath.c_str(), 1);

    {
        std::unique_ptr<WaveAudioDevice> device = makeSystemAudioService()->open(recordingPath);
        device->play(100, 500);
        device->play(900, 1300);
        EXPECT_TRUE(device->isPlaying());
        // Real time: about 0.8 s of audio.
        ASSERT_TRUE(testing::waitUntil([&] { return device->positionMs() == 1300; })) << device->positionMs();
        EXPECT_FALSE(device->isPlaying());
    } // closing the device flushes the file

    const std::vector<std::int16_t> sent = readRaw16(outputPath);
    std::size_t start = 0;
    while (start < sent.size() && sent[start] == 0) {
        ++start;
    }
    ASSERT_LT(start, sent.size()) << "nothing reached the output";
    const std::vector<std::int16_t> played(sent.begin() + static_cast<std::ptrdiff_t>(start), sent.end());
    const std::int64_t first = msToFrames(500, kRate) - msToFrames(100, kRate);
    const std::int64_t second = msToFrames(1300, kRate) - msToFrames(900, kRate);
    const std::int64_t window = edgeWindowFrames(kRate);
    testing::expectRange(played, recording, 1, ExpectedRange{0, msToFrames(100, kRate), first, false}, window);
    testing::expectRange(played, recording, 1, ExpectedRange{first, msToFrames(900, kRate), second, true}, window);
    for (std::int64_t i = 0; i + 1 < first + second; ++i) {
        ASSERT_NE(played[static_cast<std::size_t>(i)], 0) << "silence inside the plays at frame " << i;
    }
}

// A rate few devices take goes through SDL's converter to a common one: the
// play keeps its length in time and sounds without a gap.
TEST(SdlOutput, UncommonRateIsConvertedAndPlaysWholeWithoutAGap)
{
    constexpr int kHighRate = 400000;
    constexpr int kDeviceRate = 48000;
    TempDir dir;
    const std::string recordingPath = dir.file("high.wav");
    const std::string outputPath = dir.file("output.raw");
    testing::writeRecording16(recordingPath, 1, kHighRate, neverSilent(kHighRate));
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", outputPath.c_str(), 1);
    const auto written = [&] { return static_cast<std::size_t>(std::filesystem::file_size(outputPath)) / 2; };
    {
        std::unique_ptr<WaveAudioDevice> device = makeSystemAudioService()->open(recordingPath);
        // A first play opens the output, so the one measured below finds it
        // running, as the plays of a run do.
        device->play(0, 50);
        ASSERT_TRUE(testing::waitUntil([&] { return device->positionMs() == 50 && !device->isPlaying(); }));
        // Silence between the two in the output.
        ASSERT_TRUE(testing::waitUntil([&] { return written() > kDeviceRate / 5; }));
        device->play(100, 500);
        ASSERT_TRUE(testing::waitUntil([&] { return device->positionMs() == 500; })) << device->positionMs();
        EXPECT_FALSE(device->isPlaying());
        // The converter holds a little back: let it reach the output.
        const std::size_t atEnd = written();
        ASSERT_TRUE(testing::waitUntil([&] { return written() > atEnd + kDeviceRate / 5; }));
    } // closing the device flushes the file

    // Sound is well above the converter's ringing around silence (a few
    // steps); the recording itself never comes near it.
    const std::vector<std::int16_t> sent = readRaw16(outputPath);
    const auto sounds = [&](std::size_t i) { return std::abs(sent[i]) > 100; };
    // The last stretch of sound, back from its end: a gap would cut it short.
    std::size_t end = sent.size();
    while (end > 0 && !sounds(end - 1)) {
        --end;
    }
    ASSERT_GT(end, 0u) << "nothing reached the output";
    std::size_t start = end;
    while (start > 0 && sounds(start - 1)) {
        --start;
    }
    const double expected = 0.4 * kDeviceRate;
    EXPECT_NEAR(static_cast<double>(end - start), expected, expected * 0.02)
        << "the last sound in the output is not the play's 400 ms at the device's rate, whole";
}

TEST(SdlOutput, PlayWithoutAUsableDriverThrowsAndALaterPlayRetries)
{
    TempDir dir;
    const std::string recordingPath = dir.file("speech.wav");
    testing::writeRecording16(recordingPath, 1, kRate, neverSilent(kRate));
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::unique_ptr<WaveAudioDevice> device = makeSystemAudioService()->open(recordingPath);
    try {
        device->play(0, 500);
        ADD_FAILURE() << "play() without a sound output must throw";
    } catch (const AudioError& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.rfind("No sound output is available: ", 0), 0u) << message;
        EXPECT_NE(message.find("no-such-driver"), std::string::npos) << "SDL's reason is missing: " << message;
    }
    EXPECT_FALSE(device->isPlaying());

    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_NO_THROW(device->play(0, 500));
    EXPECT_TRUE(device->isPlaying());
    device->stop();
}

// With no sound server and no device at all, the message says that first;
// what SDL tried last (most often ALSA's error) is only its detail. ALSA with
// no configuration has no device, whatever the machine has.
TEST(SystemOutput, WithNoServerAndNoDeviceItSaysThatNothingAnswered)
{
    struct Variable {
        const char* name;
        const char* value; // nullptr: unset
    };
    const Variable variables[] = {
        {"SDL_AUDIODRIVER", nullptr},
        {"PULSE_SERVER", "unix:/nonexistent/hollisk-no-server"},
        {"ALSA_CONFIG_PATH", "/dev/null"},
    };
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const Variable& variable : variables) {
        const char* before = std::getenv(variable.name);
        saved.emplace_back(variable.name, before ? std::optional<std::string>(before) : std::nullopt);
        if (variable.value)
            ::setenv(variable.name, variable.value, 1);
        else
            ::unsetenv(variable.name);
    }
    std::string message;
    try {
        makeSystemAudioOutput()->open(OutputFormat{kRate, 1, SampleFormat::Int16, 512},
                                      [](std::span<std::byte>) { return true; });
    } catch (const AudioError& error) {
        message = error.what();
    }
    for (const auto& [name, value] : saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    EXPECT_EQ(message.rfind("No sound output is available: no sound server answered and no sound device could be "
                            "opened (",
                            0),
              0u)
        << message;
}

} // namespace
} // namespace hollisk::audio
