#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace hollisk::audio {

// Takes away what lies below speech: rumble, and mains hum at 50 or 60 Hz
// with its first harmonics at 100 and 120 Hz. An 8th-order Butterworth
// high-pass at 165 Hz (four biquads): 120 Hz is 22 dB down, 100 Hz 35 dB
// and 60 Hz 70 dB, while 200 Hz loses 0.2 dB and 300 Hz and up nothing
// one can measure. Each channel of interleaved frames has its own state.
class SpeechHighPass {
public:
    static constexpr double CutoffHz = 165.0;

    SpeechHighPass(int sampleRate, int channels);

    // Back to rest, as before the first frame.
    void reset() noexcept;

    // Filters `frames` interleaved frames in place; only channels below
    // `usedChannels` (the others are left as they are).
    void process(double* samples, std::size_t frames, std::size_t usedChannels) noexcept;

private:
    static constexpr std::size_t Sections = 4;

    struct Coefficients {
        double b0, b1, b2, a1, a2;
    };
    struct State {
        double z1 = 0.0, z2 = 0.0;
    };

    const std::size_t channels_;
    std::array<Coefficients, Sections> sections_{};
    std::vector<State> states_; // Sections per channel
};

} // namespace hollisk::audio
