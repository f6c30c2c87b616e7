#pragma once

#include "platform/audio/output/audio_output.h"
#include "platform/audio/stream/streaming_wave_device.h"
#include "tests/support/fake_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace hollisk::audio::testing {

// A fresh folder for one test's fixtures, removed with everything in it
// unless kept.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Left in place, for a failure whose message names what is in it.
    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

// A recording's shape as libsndfile writes it.
struct WavShape {
    int format = 0; // SF_FORMAT_* container | subtype
    int channels = 1;
    int sampleRate = 8000;
};

// Sample value for (frame, channel), in [-1, 1).
using Signal = std::function<double(std::int64_t frame, int channel)>;

void writeRecording(const std::string& path, const WavShape& shape, std::int64_t frames, const Signal& signal);

// Loud and busy everywhere, different on each channel, so a dropped,
// repeated or swapped frame shows.
double busySignal(std::int64_t frame, int channel);

// Writes 16-bit frames exactly as given (interleaved).
void writeRecording16(const std::string& path, int channels, int sampleRate, const std::vector<std::int16_t>& samples);

// The recording's frames as libsndfile decodes them in the type the device plays.
template <typename Sample> std::vector<Sample> decodeRecording(const std::string& path);

// Polls `condition` until it holds or `limit` passes.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Pulls one device buffer once the reader has it ready, so a test running
// faster than real time hears what real time would.
template <typename Sample> std::vector<Sample> pullReady(StreamingWaveDevice& device, FakeOutput& output)
{
    const std::int64_t frames = output.format().bufferFrames;
    EXPECT_TRUE(waitUntil([&] { return device.hasReadAhead(frames); })) << "the reader never caught up";
    return output.pull<Sample>(frames);
}

// Pulls `buffers` device buffers into one stream of samples.
template <typename Sample>
std::vector<Sample> pullReady(StreamingWaveDevice& device, FakeOutput& output, std::int64_t buffers)
{
    std::vector<Sample> all;
    for (std::int64_t i = 0; i < buffers; ++i) {
        const std::vector<Sample> buffer = pullReady<Sample>(device, output);
        all.insert(all.end(), buffer.begin(), buffer.end());
    }
    return all;
}

// Where a range is expected in the output, and what came before it.
struct ExpectedRange {
    std::int64_t outputFrame = 0; // where it starts in the output
    std::int64_t fileFrame = 0; // where it starts in the recording
    std::int64_t frames = 0;
    bool fadesOut = false; // nothing follows it
};

// Checks that the output carries the recording's frames for `range`: equal
// frame for frame, except in the edge window at its start (leaving gently
// from the frame before it, never further off than that step) and, when it
// fades out, in the window at its end (never louder than the recording, 0 on
// the last frame).
template <typename Sample>
void expectRange(const std::vector<Sample>& output, const std::vector<Sample>& recording, int channels,
                 const ExpectedRange& range, std::int64_t window)
{
    const auto ch = static_cast<std::size_t>(channels);
    const double slack = std::is_integral_v<Sample> ? 1.0 : 1e-6;
    ASSERT_LE(static_cast<std::size_t>(range.outputFrame + range.frames) * ch, output.size()) << "output too short";
    ASSERT_LE(static_cast<std::size_t>(range.fileFrame + range.frames) * ch, recording.size());
    int failures = 0;
    for (std::size_t c = 0; c < ch; ++c) {
        const auto at = [&](const std::vector<Sample>& samples, std::int64_t frame) {
            return static_cast<double>(samples[static_cast<std::size_t>(frame) * ch + c]);
        };
        const double before = range.outputFrame > 0 ? at(output, range.outputFrame - 1) : 0.0;
        const double step = before - at(recording, range.fileFrame);
        for (std::int64_t i = 0; i < range.frames && failures < 5; ++i) {
            const double sent = at(output, range.outputFrame + i);
            const double own = at(recording, range.fileFrame + i);
            const bool inFade = range.fadesOut && i >= range.frames - window;
            if (inFade) {
                if (std::abs(sent) > std::abs(own) + slack || sent * own < 0) {
                    ADD_FAILURE() << "channel " << c << ", frame " << i << " of the range: fading " << sent
                                  << " is louder than the recording's " << own;
                    ++failures;
                }
            } else if (i < window) {
                if (i == 0 && std::abs(sent - before) > std::abs(step) / static_cast<double>(window + 1) + slack) {
                    ADD_FAILURE() << "channel " << c << ": the range jumps from " << before << " to " << sent
                                  << " on its first frame (a click)";
                    ++failures;
                }
                if (std::abs(sent - own) > std::abs(step) + slack) {
                    ADD_FAILURE() << "channel " << c << ", frame " << i << " of the range: " << sent << " is "
                                  << std::abs(sent - own) << " off the recording's " << own << ", more than the step "
                                  << step;
                    ++failures;
                }
            } else if (sent != own) {
                ADD_FAILURE() << "channel " << c << ", frame " << i << " of the range: " << sent
                              << " is not the recording's " << own;
                ++failures;
            }
        }
        if (range.fadesOut && range.frames > 0) {
            EXPECT_EQ(at(output, range.outputFrame + range.frames - 1), 0.0) << "a fade ends on 0";
        }
    }
}

// True when every sample from `frame` on is exactly zero.
template <typename Sample> bool isSilentFrom(const std::vector<Sample>& output, int channels, std::int64_t frame)
{
    for (std::size_t i = static_cast<std::size_t>(frame) * static_cast<std::size_t>(channels); i < output.size(); ++i) {
        if (output[i] != Sample{}) {
            return false;
        }
    }
    return true;
}

} // namespace hollisk::audio::testing
