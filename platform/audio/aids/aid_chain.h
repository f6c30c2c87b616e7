#pragma once

#include "platform/audio/aids/listening_aids.h"
#include "platform/audio/aids/noise_reducer.h"
#include "platform/audio/aids/speech_high_pass.h"
#include "platform/audio/aids/true_peak_limiter.h"

#include <cstddef>
#include <memory>

namespace hollisk::audio {

// The listening aids applied to a stream of interleaved frames, in [-1, 1):
// the side chosen, the speech filter (high-pass, then noise reduction), the
// gain and the limiter, in that order. It takes blocks of blockFrames()
// frames and gives each frame out latency() frames after it went in, so
// that a caller can line the output up with the recording.
class AidChain {
public:
    AidChain(int sampleRate, int channels);

    // Starts afresh with `aids`, every filter at rest.
    void configure(const ListeningAids& aids);

    std::size_t blockFrames() const noexcept { return blockFrames_; }
    std::size_t latency() const noexcept;
    // How much of a play's own sound sets the filters going before its
    // first frame: the noise reducer needs a second to learn the noise.
    std::size_t primingFrames() const noexcept;

    // One block in place.
    void process(double* samples);

private:
    void chooseChannel(double* samples) const noexcept;
    void copyChosenChannel(double* samples) const noexcept;

    const int sampleRate_;
    const std::size_t channels_;
    const std::size_t blockFrames_;
    ListeningAids aids_;
    double gain_ = 1.0;
    SpeechHighPass highPass_;
    std::unique_ptr<NoiseReducer> noiseReducer_; // made the first time the filter is on
    TruePeakLimiter limiter_;
};

} // namespace hollisk::audio
