#pragma once

#include "platform/audio/output/audio_output.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hollisk::audio::testing {

// A sound output without sound, scripted by the test or benchmark that owns
// it: it can refuse to open, be lost as an unplugged device is, replace what
// it holds at a stop as PulseAudio's output does, and counts what it was
// asked. Its callback is run by one of two pullers:
//  - Puller::Test: pull() alone, one buffer whenever the test asks, so a test
//    runs faster than real time and sees every buffer;
//  - Puller::OwnThread: a thread of the output's own, buffer after buffer as
//    fast as it can while started, holding a lock around each call as SDL
//    does, so the device's threads meet the way they do with a real output.
// The outputs it makes may outlive it.
class FakeOutput {
public:
    enum class Puller { Test, OwnThread };

    explicit FakeOutput(Puller puller = Puller::Test);
    ~FakeOutput();
    FakeOutput(const FakeOutput&) = delete;
    FakeOutput& operator=(const FakeOutput&) = delete;

    AudioOutputFactory factory();

    bool isOpen() const;
    bool isStarted() const;
    int opens() const;
    int starts() const;
    // Callbacks run since the fake was made.
    std::uint64_t pulls() const;
    // What the callback answered to the last pull: false while it had only
    // silence because a play's first frames were not read yet.
    bool lastPullReady() const;
    const OutputFormat& format() const;

    // The next open() throws AudioError with this reason.
    void failNextOpen(std::string reason);
    // The open output is lost, as when its device is unplugged: it reports
    // so, and its callback runs no more.
    void lose(std::string reason = "the fake device was unplugged");
    // From now on the output replaces what it holds at each dropUnplayed(),
    // as PulseAudio's does; how many times it was asked.
    void dropUnplayedFrames();
    int drops() const;

    // Puller::Test: one buffer of `frames` frames (the device's own size
    // when 0), silence unless the output is open, started and not lost.
    template <typename Sample> std::vector<Sample> pull(std::int64_t frames = 0);

private:
    struct State;
    class Output;
    std::shared_ptr<State> state_;
};

} // namespace hollisk::audio::testing
