#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct SpeexPreprocessState_;

namespace hollisk::audio {

// Takes steady noise (a fan, hiss, a room's hum) out from between words:
// the denoiser of libspeexdsp's preprocessor, which follows the noise's
// spectrum by itself, with its gain control, voice detection and
// dereverberation off. One state per channel.
//
// It works on blocks of blockFrames() frames, a fiftieth of a second, and
// each block comes out one block late: the frames out of a call are those
// given to the call before.
class NoiseReducer {
public:
    NoiseReducer(int sampleRate, int channels);
    ~NoiseReducer();

    NoiseReducer(const NoiseReducer&) = delete;
    NoiseReducer& operator=(const NoiseReducer&) = delete;

    std::size_t blockFrames() const noexcept { return blockFrames_; }

    // Forgets the noise it learnt and what it holds, as a new reducer would.
    void reset();

    // One block of interleaved frames, in [-1, 1), in place; only channels
    // below `usedChannels`.
    void process(double* samples, std::size_t usedChannels) noexcept;

private:
    struct StateDeleter {
        void operator()(SpeexPreprocessState_* state) const noexcept;
    };
    using State = std::unique_ptr<SpeexPreprocessState_, StateDeleter>;

    State makeState() const;

    const int sampleRate_;
    const std::size_t channels_;
    const std::size_t blockFrames_;
    std::vector<State> states_;
    std::vector<std::int16_t> block_;
};

} // namespace hollisk::audio
