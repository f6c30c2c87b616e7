/*
 * Runs fixed-size blocks of interleaved sound through the chosen listening aids, in place.
 * configure() stores the aids, and both process() and latency() read that stored copy, so the
 * delay reported matches the stages that run. A single chosen side is filtered alone in the first
 * channel, then spread to the others before gain and limiting.
 */
#include "platform/audio/aids/aid_chain.h"

#include <algorithm>

namespace hollisk::audio {
namespace {

// Must equal the noise reducer's own block length, as process() hands it samples without a frame
// count: 48000 Hz gives 960 frames, and rates below 3200 Hz get 64.
std::size_t noiseBlockFrames(int sampleRate) { return static_cast<std::size_t>(std::max(sampleRate / 50, 64)); }

} // namespace

AidChain::AidChain(int sampleRate, int channels)
    : sampleRate_(sampleRate),
      channels_(static_cast<std::size_t>(std::max(channels, 1))),
      blockFrames_(noiseBlockFrames(sampleRate)),
      highPass_(sampleRate, channels),
      limiter_(sampleRate, channels)
{
}

void AidChain::configure(const ListeningAids& aids)
{
    aids_ = aids;
    gain_ = aids.gainFactor();
    highPass_.reset();
    limiter_.reset();
    if (aids.speechFilter) {
        if (!noiseReducer_) {
            noiseReducer_ = std::make_unique<NoiseReducer>(sampleRate_, static_cast<int>(channels_));
        } else {
            noiseReducer_->reset();
        }
    }
}

std::size_t AidChain::latency() const noexcept
{
    // With both stages on at 48000 Hz: 960 + (240 + 8) = 1208 frames.
    return (aids_.speechFilter ? blockFrames_ : 0) + (aids_.needsLimiter() ? limiter_.latency() : 0);
}

std::size_t AidChain::primingFrames() const noexcept
{
    return aids_.speechFilter ? static_cast<std::size_t>(sampleRate_) : 0;
}

void AidChain::process(double* samples)
{
    const bool oneSide = channels_ > 1 && aids_.channel != ChannelChoice::Both;
    if (oneSide) {
        chooseChannel(samples);
    }
    if (aids_.speechFilter) {
        // One side: the filters run on it once, and it is copied after.
        const std::size_t used = oneSide ? 1 : channels_;
        highPass_.process(samples, blockFrames_, used);
        noiseReducer_->process(samples, used);
    }
    if (oneSide) {
        copyChosenChannel(samples);
    }
    if (aids_.gainDb != 0) {
        std::for_each(samples, samples + blockFrames_ * channels_, [this](double& sample) { sample *= gain_; });
    }
    // Comes after the gain so that it measures the raised level; it delays frames even when no
    // peak needs lowering.
    if (aids_.needsLimiter()) {
        limiter_.process(samples, blockFrames_);
    }
}

// The chosen side into the first channel.
void AidChain::chooseChannel(double* samples) const noexcept
{
    // Left already sits in the first channel, so only Right has to be moved.
    if (aids_.channel != ChannelChoice::Right) {
        return;
    }
    for (std::size_t frame = 0; frame < blockFrames_; ++frame) {
        samples[frame * channels_] = samples[frame * channels_ + 1];
    }
}

// The first channel onto every other.
void AidChain::copyChosenChannel(double* samples) const noexcept
{
    for (std::size_t frame = 0; frame < blockFrames_; ++frame) {
        double* at = samples + frame * channels_;
        std::fill(at + 1, at + channels_, at[0]);
    }
}

} // namespace hollisk::audio
