#pragma once

#include "platform/audio/aids/aid_chain.h"
#include "platform/audio/aids/listening_aids.h"
#include "platform/audio/stream/stretched_play.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hollisk::audio {

// One play as StretchedPlay makes it, with the listening aids on top, and
// still exactly as long and as placed: its first output frame is made from
// its first frame, its last from its last.
//
// The aids' filters delay what goes through them and need a little sound to
// settle, so each play's chain is fed the play's own frames: first its
// opening (up to a second) backwards, ending on its first frame, so that
// the filters are going and the noise learnt when that frame comes; then
// the play; then its last frames mirrored past its end, to bring the last
// ones out of the look-ahead. The output is taken from the first frame of
// the play on and cut at its length. The chain starts afresh at every
// begin, so two plays of one stretch with the same aids are the same.
//
// With every aid off the frames come straight from StretchedPlay. Used by
// the reader thread only.
template <typename Sample> class AidedPlay {
public:
    AidedPlay(StretchedPlay<Sample>& stretched, int sampleRate, int channels);

    void begin(std::int64_t start, std::int64_t end, int speedPercent, const ListeningAids& aids);

    // As StretchedPlay::render.
    std::int64_t render(Sample* destination, std::int64_t maxFrames);

private:
    void makeBlock();
    void readSequence(double* destination, std::size_t frames);
    void pullForward(double* destination, std::int64_t frame, std::size_t frames);

    StretchedPlay<Sample>& stretched_;
    const std::size_t channels_;
    AidChain chain_;
    bool plain_ = true;

    std::int64_t outputFrames_ = 0;
    std::int64_t produced_ = 0;
    std::int64_t leadFrames_ = 0; // the play's opening, fed backwards first
    std::int64_t sequenceAt_ = 0; // frames of the chain's input sequence fed
    std::int64_t skip_ = 0; // chain output frames before the play's first
    std::int64_t pulled_ = 0; // play frames taken from the stretched play
    std::size_t latency_ = 0;

    std::vector<double> lead_;
    std::vector<double> tail_; // the play's last latency_ frames, by frame modulo its size
    std::vector<double> block_;
    std::size_t blockAt_ = 0; // the next frame of block_ to hand out
    std::size_t blockEnd_ = 0;
    std::vector<Sample> samples_;
};

} // namespace hollisk::audio
