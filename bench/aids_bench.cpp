// The listening aids' cost: CPU per second of audio of one play made with
// each aid on against the plain play, at the normal speed and at 0.75x,
// over a speech-like 44.1 kHz stereo recording. The work is the reader
// thread's; this runs it on one thread and times it with that thread's
// CPU clock. Prints a table; asserts nothing.

#include "bench/speech_like_recording.h"
#include "platform/audio/stream/aided_play.h"
#include "platform/audio/stream/stretched_play.h"
#include "platform/audio/stream/time_stretcher.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using hollisk::audio::ChannelChoice;
using hollisk::audio::ListeningAids;

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Row {
    const char* name;
    ListeningAids aids;
};

} // namespace

int main()
{
    constexpr int kRate = 44100;
    constexpr int kChannels = 2;
    constexpr double kSeconds = 60.0;
    constexpr int kRepeats = 5;
    const hollisk::bench::SpeechLikeRecording recording =
        hollisk::bench::MakeSpeechLikeRecording(kSeconds, kRate, kChannels);
    const std::int64_t frames = recording.frames();

    ListeningAids gain;
    gain.gainDb = 12;
    ListeningAids left;
    left.channel = ChannelChoice::Left;
    ListeningAids gainLeft = gain;
    gainLeft.channel = ChannelChoice::Left;
    ListeningAids filter;
    filter.speechFilter = true;
    ListeningAids filterLeft = filter;
    filterLeft.channel = ChannelChoice::Left;
    ListeningAids every = filterLeft;
    every.gainDb = 12;
    const Row rows[] = {{"plain", {}},
                        {"gain +12 dB", gain},
                        {"left only", left},
                        {"gain +12 dB, left only", gainLeft},
                        {"speech filter", filter},
                        {"speech filter, left only", filterLeft},
                        {"every aid (+12 dB, filter, left)", every}};

    std::printf("%-34s %6s %14s %14s\n", "aids", "speed", "ms CPU / s", "% core over plain");
    for (const int speed : {100, 75}) {
        double plainMs = 0.0;
        for (const Row& row : rows) {
            hollisk::audio::StretchedPlay<std::int16_t> stretched(
                hollisk::audio::makeSoundTouchStretcher, kRate, kChannels,
                [&](std::int16_t* destination, std::int64_t frame, std::int64_t count) {
                    std::copy_n(recording.samples.begin() + frame * kChannels, count * kChannels, destination);
                });
            hollisk::audio::AidedPlay<std::int16_t> play(stretched, kRate, kChannels);
            std::vector<std::int16_t> chunk(4096 * kChannels);
            std::vector<double> perSecond;
            for (int repeat = 0; repeat < kRepeats; ++repeat) {
                const double before = threadCpuSeconds();
                // Plays of 6 s, as the loop's default segment, each begun afresh.
                std::int64_t audioFrames = 0;
                for (std::int64_t start = 0; start + 6 * kRate <= frames; start += 6 * kRate) {
                    play.begin(start, start + 6 * kRate, speed, row.aids);
                    while (const std::int64_t got = play.render(chunk.data(), 4096)) {
                        audioFrames += got;
                    }
                }
                const double cpu = threadCpuSeconds() - before;
                perSecond.push_back(cpu * 1000.0 / (static_cast<double>(audioFrames) / kRate));
            }
            std::sort(perSecond.begin(), perSecond.end());
            const double ms = perSecond[perSecond.size() / 2];
            if (row.aids.isPlain()) {
                plainMs = ms;
            }
            std::printf("%-34s %5d%% %14.3f %14.3f\n", row.name, speed, ms, (ms - plainMs) / 10.0);
        }
    }
    return 0;
}
