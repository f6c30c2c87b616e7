// How exact a seek is: for each recording named on the command line, 300
// seeks to random frames, 1 s read after each and compared, in the type the
// recording is played in, with the whole file read in one go. Prints one
// line per file; asserts nothing.

#include "platform/audio/readers/recording.h"
#include "platform/audio/wave_audio_device.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using hollisk::audio::Recording;
using hollisk::audio::SampleFormat;

constexpr int kSeeks = 300;

// Reads from the file's current position in blocks of at most 4096 frames, each block landing
// straight after the frames already read. Sample must be the type the recording is played in.
template <typename Sample> std::vector<Sample> readWhole(Recording& file)
{
    const auto channels = static_cast<std::size_t>(file.info().channels);
    std::vector<Sample> samples(static_cast<std::size_t>(file.info().frames) * channels);
    std::int64_t done = 0;
    while (done < file.info().frames) {
        const std::int64_t got = file.read(samples.data() + static_cast<std::size_t>(done) * channels,
                                           std::min<std::int64_t>(4096, file.info().frames - done));
        // No progress, whether from an error or an early end, has to leave the loop, or it would
        // never finish.
        if (got <= 0) {
            break;
        }
        done += got;
    }
    // Drops the zeros that were never filled, so the vector's size tells how much was really read;
    // measure() prints SHORT from it.
    samples.resize(static_cast<std::size_t>(done) * channels);
    return samples;
}

template <typename Sample> void measure(const std::string& path)
{
    Recording whole = Recording::open(path);
    const std::vector<Sample> reference = readWhole<Sample>(whole);
    const std::int64_t frames = whole.info().frames;
    const auto channels = static_cast<std::size_t>(whole.info().channels);
    const std::int64_t second = whole.info().sampleRate;

    // A second Recording, so the seeks start on one that the whole read has not moved.
    Recording file = Recording::open(path);
    // The fixed seed picks the same frames on each run over the same file, so two runs can be
    // compared.
    std::mt19937_64 random(20261218);
    // Both ends are inclusive. The lower bound of 0 keeps the range valid for an empty recording,
    // where frame 0 is picked and nothing is wanted.
    std::uniform_int_distribution<std::int64_t> pick(0, std::max<std::int64_t>(frames - 1, 0));
    int exact = 0;
    int firstRight = 0;
    std::int64_t wrong = 0;
    std::int64_t compared = 0;
    std::vector<Sample> buffer(static_cast<std::size_t>(second) * channels);
    const auto start = std::chrono::steady_clock::now();
    for (int seek = 0; seek < kSeeks; ++seek) {
        const std::int64_t frame = pick(random);
        // Near the end less than a second is left: of 441000 frames at 44100 Hz, a seek to 430000
        // wants 11000.
        const std::int64_t want = std::min(second, frames - frame);
        std::int64_t got = 0;
        if (file.seek(frame)) {
            while (got < want) {
                const std::int64_t read =
                    file.read(buffer.data() + static_cast<std::size_t>(got) * channels, want - got);
                if (read <= 0) {
                    break;
                }
                got += read;
            }
        }
        // Samples that never came count as wrong: 44000 of 44100 stereo frames give 200 before any
        // comparison. A failed seek leaves got at 0, so its whole stretch is wrong.
        std::int64_t wrongHere = (want - got) * static_cast<std::int64_t>(channels);
        for (std::size_t index = 0; index < static_cast<std::size_t>(got) * channels; ++index) {
            const std::size_t at = static_cast<std::size_t>(frame) * channels + index;
            // The bounds test comes first because the reference may be shorter than the stated
            // length; a sample beyond it counts as wrong.
            wrongHere += at >= reference.size() || buffer[index] != reference[at] ? 1 : 0;
        }
        bool first = got > 0;
        // The first frame is right only if all its channels match. This tells a seek that landed
        // wrongly from one that went wrong later.
        for (std::size_t channel = 0; first && channel < channels; ++channel) {
            const std::size_t at = static_cast<std::size_t>(frame) * channels + channel;
            first = at < reference.size() && buffer[channel] == reference[at];
        }
        exact += wrongHere == 0 ? 1 : 0;
        firstRight += first ? 1 : 0;
        wrong += wrongHere;
        compared += want * static_cast<std::int64_t>(channels);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %lld frames at %d Hz, %d ch; length read whole %s; %d of %d seeks exact, first frame right in "
                "%d, %.4f %% of samples wrong; %.1f ms a seek and 1 s read\n",
                path.c_str(), static_cast<long long>(frames), whole.info().sampleRate, whole.info().channels,
                reference.size() == static_cast<std::size_t>(frames) * channels ? "equal" : "SHORT", exact, kSeeks,
                firstRight, compared > 0 ? 100.0 * static_cast<double>(wrong) / static_cast<double>(compared) : 0.0,
                1000.0 * seconds / kSeeks);
}

} // namespace

int main(int argc, char** argv)
{
    for (int index = 1; index < argc; ++index) {
        try {
            // Opened only to learn the sample type; measure() opens the path again for itself.
            const Recording file = Recording::open(argv[index]);
            switch (file.info().sampleFormat) {
            case SampleFormat::Int16:
                measure<std::int16_t>(argv[index]);
                break;
            case SampleFormat::Int32:
                measure<std::int32_t>(argv[index]);
                break;
            case SampleFormat::Float32:
                measure<float>(argv[index]);
                break;
            }
        } catch (const hollisk::audio::AudioError& error) {
            // A recording that fails gets this line instead of its result, and the next one is
            // still measured.
            std::printf("%s: %s\n", argv[index], error.what());
        }
    }
    return 0;
}
