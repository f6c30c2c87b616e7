#pragma once

#include "tests/support/wav_fixture.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hollisk::testing {

// The program's own sound service over SDL's disk driver, at real-time pace:
// the file the driver writes holds exactly the 16-bit samples the program
// sent to the output.
class DiskAudioCapture {
public:
    explicit DiskAudioCapture(const WavFixture& files) : path_(files.Path("output.raw")) { }

    // From now on the media player plays through the real service into the file.
    void Start() const;

    // What was written so far; complete once the recording has been closed.
    std::vector<std::int16_t> Samples() const;

private:
    std::string path_;
};

// A stretch of the output in which each frame is the one after the frame
// before it in the recording.
struct Stretch {
    std::size_t at;
    std::int64_t first;
    std::int64_t last;
};

// The stretches longer than `shortest` frames; the few frames smoothed at a
// join or a cut separate them.
std::vector<Stretch> StretchesOf(const std::vector<std::int16_t>& out, std::size_t shortest);

} // namespace hollisk::testing
