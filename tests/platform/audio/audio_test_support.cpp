/*
 * Makes the recordings the audio tests play and reads them back for comparison. A signal is
 * sampled block by block into a file inside a TempDir, and libsndfile decodes that file into the
 * sample type a test asks for. Failures to make the folder or open a recording throw, while
 * waitUntil reports a timeout by its result.
 */
#include "audio_test_support.h"

#include "tests/support/wav_writer.h"

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace hollisk::audio::testing {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "hollisk-audio-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's writable
    // buffer, and pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    path_ = pattern;
}

TempDir::~TempDir()
{
    if (kept_) {
        return;
    }
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the test program.
    std::filesystem::remove_all(path_, ignored);
}

double busySignal(std::int64_t frame, int channel)
{
    const auto phase = static_cast<double>(frame) * (channel == 0 ? 0.031 : 0.047);
    // The amplitudes add up to at most 0.9, which stays inside full scale. Adding the channel to
    // the second phase also sets apart channels above 1, which share the 0.047 rate.
    return 0.6 * std::sin(phase) + 0.3 * std::sin(phase * 7.3 + channel);
}

void writeRecording(const std::string& path, const WavShape& shape, std::int64_t frames, const Signal& signal)
{
    hollisk::testing::RecordingWriter writer(path, shape.format, shape.channels, shape.sampleRate);
    const auto channels = static_cast<std::size_t>(shape.channels);
    std::vector<double> block;
    constexpr std::int64_t kBlockFrames = 4096;
    for (std::int64_t start = 0; start < frames; start += kBlockFrames) {
        const std::int64_t count = std::min(kBlockFrames, frames - start);
        // Resized for each block, so a short last one writes no padding: 24000 frames make five
        // blocks of 4096 and one of 3520.
        block.assign(static_cast<std::size_t>(count) * channels, 0.0);
        for (std::int64_t frame = 0; frame < count; ++frame) {
            for (int channel = 0; channel < shape.channels; ++channel) {
                block[static_cast<std::size_t>(frame) * channels + static_cast<std::size_t>(channel)] =
                    signal(start + frame, channel);
            }
        }
        writer.Write(block);
    }
}

void writeRecording16(const std::string& path, int channels, int sampleRate, const std::vector<std::int16_t>& samples)
{
    hollisk::testing::WriteWav16(path, channels, sampleRate, samples);
}

namespace {

// Overloads let decodeRecording pick the libsndfile call by sample type; these calls count frames,
// not single samples.
sf_count_t readFrames(SNDFILE* file, std::int16_t* out, sf_count_t frames) { return sf_readf_short(file, out, frames); }
sf_count_t readFrames(SNDFILE* file, std::int32_t* out, sf_count_t frames) { return sf_readf_int(file, out, frames); }
sf_count_t readFrames(SNDFILE* file, float* out, sf_count_t frames) { return sf_readf_float(file, out, frames); }

} // namespace

template <typename Sample> std::vector<Sample> decodeRecording(const std::string& path)
{
    // libsndfile expects the info zeroed before a file is opened for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        throw std::runtime_error("cannot read fixture " + path);
    }
    std::vector<Sample> samples(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = readFrames(file, samples.data(), info.frames);
    sf_close(file);
    // A read that comes up short is cut to the frames received, so no zeros pose as recording.
    samples.resize(static_cast<std::size_t>(got * info.channels));
    return samples;
}

// The template's body is visible only here, so a further sample type needs its own line, and a
// readFrames overload, to link.
template std::vector<std::int16_t> decodeRecording<std::int16_t>(const std::string&);
template std::vector<std::int32_t> decodeRecording<std::int32_t>(const std::string&);
template std::vector<float> decodeRecording<float>(const std::string&);

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // limit of zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace hollisk::audio::testing
