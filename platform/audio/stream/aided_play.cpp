/*
 * Runs a stretched play through the aid chain in fixed blocks while keeping its length and
 * position. begin() must come before render(): it configures the chain, reads the opening ahead
 * and works out how much chain output to drop. render() then hands out finished blocks and calls
 * makeBlock() when one is used up; that gets its input from readSequence(), which takes the play's
 * own frames through pullForward(). With plain aids, render() passes straight to the stretched
 * play.
 */
#include "platform/audio/stream/aided_play.h"

#include "platform/audio/stream/edge_smoother.h"

#include <algorithm>
#include <type_traits>

namespace hollisk::audio {
namespace {

// Full scale of each sample type, so the chain works in [-1, 1).
template <typename Sample> constexpr double fullScale()
{
    if constexpr (std::is_same_v<Sample, std::int16_t>) {
        return 32768.0;
    } else if constexpr (std::is_same_v<Sample, std::int32_t>) {
        return 2147483648.0;
    } else {
        return 1.0;
    }
}

} // namespace

// At least one channel is assumed, as the frame counts below divide by channels_. The buffers are
// sized from channels_ and chain_, which the class declares ahead of them.
template <typename Sample>
AidedPlay<Sample>::AidedPlay(StretchedPlay<Sample>& stretched, int sampleRate, int channels)
    : stretched_(stretched),
      channels_(static_cast<std::size_t>(std::max(channels, 1))),
      chain_(sampleRate, channels),
      block_(chain_.blockFrames() * channels_),
      samples_(chain_.blockFrames() * channels_)
{
}

template <typename Sample>
void AidedPlay<Sample>::begin(std::int64_t start, std::int64_t end, int speedPercent, const ListeningAids& aids)
{
    stretched_.begin(start, end, speedPercent);
    outputFrames_ = stretched_.outputFrames();
    produced_ = 0;
    plain_ = aids.isPlain();
    if (plain_) {
        return;
    }
    chain_.configure(aids);
    latency_ = chain_.latency();
    // A play shorter than the priming length is fed backwards whole.
    leadFrames_ = std::min<std::int64_t>(static_cast<std::int64_t>(chain_.primingFrames()), outputFrames_);
    lead_.resize(static_cast<std::size_t>(leadFrames_) * channels_);
    // One frame is kept even at zero latency, because frames are placed in the tail modulo its
    // size.
    tail_.assign(std::max<std::size_t>(latency_, 1) * channels_, 0.0);
    // Must be zero before the pull, so that the opening comes from the stretched play; afterwards
    // it equals leadFrames_, and the same frames are later served from lead_.
    pulled_ = 0;
    pullForward(lead_.data(), 0, static_cast<std::size_t>(leadFrames_));
    sequenceAt_ = 0;
    // With a lead of 48000, a latency of 480 and blocks of 1024, 48480 frames are dropped: 47
    // whole blocks, then the first 352 frames of the next.
    skip_ = leadFrames_ + static_cast<std::int64_t>(latency_);
    blockAt_ = 0;
    blockEnd_ = 0;
}

template <typename Sample> std::int64_t AidedPlay<Sample>::render(Sample* destination, std::int64_t maxFrames)
{
    if (plain_) {
        return stretched_.render(destination, maxFrames);
    }
    const std::int64_t wanted =
        std::clamp<std::int64_t>(outputFrames_ - produced_, 0, std::max<std::int64_t>(maxFrames, 0));
    constexpr double scale = fullScale<Sample>();
    std::int64_t done = 0;
    while (done < wanted) {
        // A block that was skipped whole leaves both marks equal again, so this repeats until a
        // block holds frames of the play.
        if (blockAt_ == blockEnd_) {
            makeBlock();
            continue;
        }
        const auto count = std::min<std::size_t>(blockEnd_ - blockAt_, static_cast<std::size_t>(wanted - done));
        const double* from = block_.data() + blockAt_ * channels_;
        Sample* to = destination + static_cast<std::size_t>(done) * channels_;
        for (std::size_t i = 0; i < count * channels_; ++i) {
            if constexpr (std::is_floating_point_v<Sample>) {
                to[i] = static_cast<Sample>(from[i]);
            } else {
                // The chain's output may reach full scale or beyond; toSample() rounds and limits
                // it, so 1.0 becomes 32767 for 16 bits instead of overflowing.
                to[i] = EdgeSmoother<Sample>::toSample(from[i] * scale);
            }
        }
        blockAt_ += count;
        done += static_cast<std::int64_t>(count);
    }
    produced_ += done;
    return done;
}

// Runs the next block of the input sequence through the chain, and keeps
// what of its output belongs to the play.
template <typename Sample> void AidedPlay<Sample>::makeBlock()
{
    const std::size_t frames = chain_.blockFrames();
    readSequence(block_.data(), frames);
    chain_.process(block_.data());
    const auto skipped = static_cast<std::size_t>(std::min<std::int64_t>(skip_, static_cast<std::int64_t>(frames)));
    skip_ -= static_cast<std::int64_t>(skipped);
    blockAt_ = skipped;
    blockEnd_ = frames;
}

// The chain's input from sequenceAt_ on: the opening backwards, the play,
// then its end mirrored as far as the latency reaches, then silence.
template <typename Sample> void AidedPlay<Sample>::readSequence(double* destination, std::size_t frames)
{
    const std::int64_t playEnd = leadFrames_ + outputFrames_;
    const auto tailFrames = static_cast<std::int64_t>(tail_.size() / channels_);
    for (std::size_t i = 0; i < frames;) {
        double* out = destination + i * channels_;
        const std::int64_t at = sequenceAt_;
        if (at < leadFrames_) {
            // Runs from the last opening frame down to frame 0, which the play then starts with
            // again.
            const double* frame = lead_.data() + static_cast<std::size_t>(leadFrames_ - 1 - at) * channels_;
            std::copy_n(frame, channels_, out);
        } else if (at < playEnd) {
            // Stops at the play's end, so that the mirror starts exactly there, and at what
            // samples_ can hold.
            const auto run = static_cast<std::size_t>(std::min<std::int64_t>(
                playEnd - at, static_cast<std::int64_t>(std::min(frames - i, samples_.size() / channels_))));
            pullForward(out, at - leadFrames_, run);
            sequenceAt_ += static_cast<std::int64_t>(run);
            i += run;
            continue;
        } else {
            // For a play of 1000 frames and a tail of 3, the input after the end is frames 999,
            // 998 and 997, then silence. By then the whole play has been pulled, so the tail holds
            // just those.
            const std::int64_t mirrored = outputFrames_ - 1 - (at - playEnd);
            if (mirrored >= 0 && mirrored >= outputFrames_ - tailFrames) {
                std::copy_n(tail_.data() + static_cast<std::size_t>(mirrored % tailFrames) * channels_, channels_, out);
            } else {
                std::fill_n(out, channels_, 0.0);
            }
        }
        ++sequenceAt_;
        ++i;
    }
}

// The play's frames [frame, frame + frames), taken from the opening kept or
// from the stretched play, each kept in the tail for the mirror at the end.
template <typename Sample>
void AidedPlay<Sample>::pullForward(double* destination, std::int64_t frame, std::size_t frames)
{
    constexpr double scale = fullScale<Sample>();
    const auto tailFrames = static_cast<std::int64_t>(tail_.size() / channels_);
    for (std::size_t done = 0; done < frames;) {
        const std::int64_t at = frame + static_cast<std::int64_t>(done);
        double* out = destination + done * channels_;
        std::size_t run = 0;
        // True only while the opening is read for the second time. Calls go forward without gaps,
        // so past the opening each frame asked for is the next one the stretched play renders.
        if (at < pulled_) {
            run = static_cast<std::size_t>(
                std::min<std::int64_t>(pulled_ - at, static_cast<std::int64_t>(frames - done)));
            std::copy_n(lead_.data() + static_cast<std::size_t>(at) * channels_, run * channels_, out);
        } else {
            run = std::min(frames - done, samples_.size() / channels_);
            const auto got =
                static_cast<std::size_t>(stretched_.render(samples_.data(), static_cast<std::int64_t>(run)));
            // If the stretched play gives fewer frames than asked, silence fills the rest and the
            // play keeps its length.
            std::fill(samples_.begin() + static_cast<std::ptrdiff_t>(got * channels_),
                      samples_.begin() + static_cast<std::ptrdiff_t>(run * channels_), Sample{});
            std::transform(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(run * channels_), out,
                           [](Sample s) { return static_cast<double>(s) / scale; });
            pulled_ = at + static_cast<std::int64_t>(run);
        }
        // Only the last frames can be mirrored at the end.
        for (std::size_t k = run - std::min<std::size_t>(run, static_cast<std::size_t>(tailFrames)); k < run; ++k) {
            // Earlier frames of a long run would only be overwritten: for 1024 frames and a tail
            // of 480, k starts at 544.
            const std::int64_t index = (at + static_cast<std::int64_t>(k)) % tailFrames;
            std::copy_n(out + k * channels_, channels_, tail_.data() + static_cast<std::size_t>(index) * channels_);
        }
        done += run;
    }
}

// The member definitions are visible only here, so a further sample type needs its own line.
template class AidedPlay<std::int16_t>;
template class AidedPlay<std::int32_t>;
template class AidedPlay<float>;

} // namespace hollisk::audio
