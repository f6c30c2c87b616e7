#include "platform/audio/aids/speech_high_pass.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace hollisk::audio {

SpeechHighPass::SpeechHighPass(int sampleRate, int channels)
    : channels_(static_cast<std::size_t>(std::max(channels, 1))), states_(Sections * channels_)
{
    // The cutoff stays well below Nyquist for every rate the program plays.
    const double omega = 2.0 * std::numbers::pi * CutoffHz / static_cast<double>(std::max(sampleRate, 1000));
    const double cosOmega = std::cos(omega);
    for (std::size_t k = 0; k < Sections; ++k) {
        // The Q of each pole pair of a Butterworth filter of order 2 * Sections.
        const double angle = std::numbers::pi * static_cast<double>(2 * k + 1) / static_cast<double>(4 * Sections);
        const double q = 1.0 / (2.0 * std::cos(angle));
        const double alpha = std::sin(omega) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        sections_[k] = Coefficients{(1.0 + cosOmega) / 2.0 / a0, -(1.0 + cosOmega) / a0, (1.0 + cosOmega) / 2.0 / a0,
                                    -2.0 * cosOmega / a0, (1.0 - alpha) / a0};
    }
}

void SpeechHighPass::reset() noexcept { std::fill(states_.begin(), states_.end(), State{}); }

void SpeechHighPass::process(double* samples, std::size_t frames, std::size_t usedChannels) noexcept
{
    usedChannels = std::min(usedChannels, channels_);
    for (std::size_t channel = 0; channel < usedChannels; ++channel) {
        for (std::size_t k = 0; k < Sections; ++k) {
            const Coefficients& c = sections_[k];
            State& s = states_[channel * Sections + k];
            double* x = samples + channel;
            // Transposed direct form II: two state values per section.
            for (std::size_t i = 0; i < frames; ++i, x += channels_) {
                // A speck of DC, which the filter takes away, keeps the
                // state out of the slow denormal range in digital silence.
                const double in = *x + 1e-25;
                const double out = c.b0 * in + s.z1;
                s.z1 = c.b1 * in - c.a1 * out + s.z2;
                s.z2 = c.b2 * in - c.a2 * out;
                *x = out;
            }
        }
    }
}

} // namespace hollisk::audio
