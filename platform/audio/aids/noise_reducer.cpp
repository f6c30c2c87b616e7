#include "platform/audio/aids/noise_reducer.h"

#include "platform/audio/readers/recording_info.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>

namespace hollisk::audio {
namespace {

// How far the denoiser may take noise down, in dB: deep enough for a fan
// between words, gentle enough that words keep their edges.
constexpr int kMostSuppressionDb = -20;

} // namespace

void NoiseReducer::StateDeleter::operator()(SpeexPreprocessState_* state) const noexcept
{
    speex_preprocess_state_destroy(state);
}

NoiseReducer::NoiseReducer(int sampleRate, int channels)
    : sampleRate_(sampleRate),
      channels_(static_cast<std::size_t>(std::max(channels, 1))),
      blockFrames_(static_cast<std::size_t>(std::max(sampleRate / 50, 64))),
      block_(blockFrames_)
{
    reset();
}

NoiseReducer::~NoiseReducer() = default;

NoiseReducer::State NoiseReducer::makeState() const
{
    State state(speex_preprocess_state_init(static_cast<int>(blockFrames_), sampleRate_));
    if (!state) {
        throw AudioError("The speech filter cannot be started.");
    }
    int on = 1;
    int off = 0;
    int suppression = kMostSuppressionDb;
    speex_preprocess_ctl(state.get(), SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(state.get(), SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppression);
    speex_preprocess_ctl(state.get(), SPEEX_PREPROCESS_SET_AGC, &off);
    // Its voice detection is off unless asked for (asking, even to turn it
    // off, prints a warning).
    speex_preprocess_ctl(state.get(), SPEEX_PREPROCESS_SET_DEREVERB, &off);
    return state;
}

// The preprocessor has no reset of its own: a fresh state is made.
void NoiseReducer::reset()
{
    states_.clear();
    for (std::size_t channel = 0; channel < channels_; ++channel) {
        states_.push_back(makeState());
    }
}

void NoiseReducer::process(double* samples, std::size_t usedChannels) noexcept
{
    usedChannels = std::min(usedChannels, channels_);
    for (std::size_t channel = 0; channel < usedChannels; ++channel) {
        // It takes 16-bit samples: below any recording's own noise floor.
        for (std::size_t i = 0; i < blockFrames_; ++i) {
            const double scaled = std::clamp(samples[i * channels_ + channel] * 32768.0, -32768.0, 32767.0);
            block_[i] = static_cast<std::int16_t>(std::lrint(scaled));
        }
        speex_preprocess_run(states_[channel].get(), block_.data());
        for (std::size_t i = 0; i < blockFrames_; ++i) {
            samples[i * channels_ + channel] = static_cast<double>(block_[i]) / 32768.0;
        }
    }
}

} // namespace hollisk::audio
