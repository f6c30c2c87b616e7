// Soak: 10,000 plays through the real streaming device, faster than real
// time, into an output that pulls on its own thread as fast as it can. Now
// and then a play is stopped, the output released and the recording opened
// again, as a long session would. Prints resident memory, threads and open
// descriptors at the start and at the end; asserts nothing.

#include "bench/speech_like_recording.h"
#include "platform/audio/stream/streaming_wave_device.h"
#include "tests/support/fake_output.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

struct Usage {
    long residentKb = 0;
    long threads = 0;
    long descriptors = 0;
};

Usage usageNow()
{
    Usage usage;
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> usage.residentKb;
        } else if (key == "Threads:") {
            status >> usage.threads;
        }
    }
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++usage.descriptors;
    }
    return usage;
}

void print(const char* when, const Usage& usage)
{
    std::printf("%-6s resident %6ld KB, threads %3ld, descriptors %3ld\n", when, usage.residentKb, usage.threads,
                usage.descriptors);
}

bool waitUntil(const auto& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

} // namespace

// Usage: soak_bench [PLAYS]   (10,000 by default)
int main(int argc, char** argv)
{
    const int kPlays = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 10'000;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("hollisk-soak-" + std::to_string(::getpid()) + ".wav")).string();
    hollisk::bench::WriteWav(hollisk::bench::MakeSpeechLikeRecording(20.0, 44100, 2), path);
    hollisk::audio::testing::FakeOutput output(hollisk::audio::testing::FakeOutput::Puller::OwnThread);
    const hollisk::audio::AudioOutputFactory factory = output.factory();

    auto device = hollisk::audio::openStreamingWaveDevice(path, factory);
    std::atomic<long> ended{0};
    device->setPlayEndedHandler([&] { ++ended; });
    device->play(0, 100);
    waitUntil([&] { return !device->isPlaying(); });
    print("start", usageNow());

    const auto began = std::chrono::steady_clock::now();
    std::int64_t soundedMs = 0;
    int stuck = 0;
    for (int play = 1; play <= kPlays; ++play) {
        const std::int64_t from = (play * 137) % 19000;
        const std::int64_t length = 50 + play % 7 * 40;
        device->play(from, from + length);
        soundedMs += length;
        if (play % 97 == 0) {
            device->stop();
        }
        if (!waitUntil([&] { return !device->isPlaying(); })) {
            ++stuck;
        }
        if (play % 500 == 0) {
            waitUntil([&] { return device->positionMs() == from + length || play % 97 == 0; });
            device->releaseOutput();
        }
        if (play % 1000 == 0) {
            device = hollisk::audio::openStreamingWaveDevice(path, factory);
            device->setPlayEndedHandler([&] { ++ended; });
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // As at the start: one play sounded, the output open.
    device->play(0, 100);
    waitUntil([&] { return !device->isPlaying(); });
    print("end", usageNow());
    device.reset();
    print("closed", usageNow());
    std::printf("%d plays (%.0f s of sound) in %.1f s, %.0fx real time; %d never ended\n", kPlays,
                static_cast<double>(soundedMs) / 1000.0, seconds, static_cast<double>(soundedMs) / 1000.0 / seconds,
                stuck);
    std::filesystem::remove(path);
    return 0;
}
