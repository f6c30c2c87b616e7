#include "platform/audio/stream/stream_renderer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace hollisk::audio {

template <typename Sample>
StreamRenderer<Sample>::StreamRenderer(const StreamShape& shape, typename SpscRing<Sample>::Consumer samples,
                                       SpscRing<QueuedPlay>::Consumer plays, const QueueMarks& queue,
                                       OutputMarks& marks, QueueProgress progress, WakeSignal& wake)
    : shape_(shape),
      samples_(std::move(samples)),
      plays_(std::move(plays)),
      queue_(queue),
      marks_(marks),
      progress_(progress),
      wake_(wake),
      smoother_(static_cast<int>(shape_.channels), shape_.edgeFrames)
{
}

template <typename Sample> void StreamRenderer<Sample>::restart() noexcept
{
    smoother_.reset();
    silent_ = true;
    continuous_ = false;
    // Let go of what a stop dropped while no output took frames, so the
    // reader has room for what comes at once.
    const std::int64_t cut = queue_.stopCut.load(std::memory_order_acquire);
    if (position_ < cut) {
        samples_.skipReadsTo(static_cast<std::uint64_t>(cut) * shape_.channels, samples_.publishedWritePosition());
        position_ = static_cast<std::int64_t>(samples_.readPosition() / shape_.channels);
        wake_.wake();
    }
}

template <typename Sample> bool StreamRenderer<Sample>::render(std::span<std::byte> buffer) noexcept
{
    const std::size_t channels = shape_.channels;
    if (const std::uint64_t restarts = queue_.silenceRestarts.load(std::memory_order_acquire);
        restarts != silenceRestartsSeen_) {
        silenceRestartsSeen_ = restarts;
        smoother_.reset();
        silent_ = true;
        continuous_ = false;
    }
    const bool silentBefore = silent_ && !smoother_.isSmoothing();
    auto* out = reinterpret_cast<Sample*>(buffer.data());
    const auto frames = static_cast<std::int64_t>(buffer.size() / (sizeof(Sample) * channels));
    std::memset(buffer.data() + static_cast<std::size_t>(frames) * channels * sizeof(Sample), 0,
                buffer.size() - static_cast<std::size_t>(frames) * channels * sizeof(Sample));

    if (queue_.currentLayout.load(std::memory_order_acquire) != layout_) {
        moveToLayout();
    }
    // How far this pass may read, told before the write position is
    // looked at: the reader takes back nothing below it.
    const std::int64_t readLimit = std::max(position_, queue_.stopCut.load(std::memory_order_acquire)) + frames;
    // The write position before the cut: a write position the reader
    // moved to a cut then comes with that cut visible.
    const std::uint64_t written = std::min(samples_.announceReadsUpTo(static_cast<std::uint64_t>(readLimit) * channels),
                                           static_cast<std::uint64_t>(readLimit) * channels);
    const std::int64_t cut = queue_.stopCut.load(std::memory_order_acquire);
    const std::int64_t startPosition = position_;
    if (position_ < cut) {
        samples_.skipReadsTo(static_cast<std::uint64_t>(cut) * channels, written);
        position_ = static_cast<std::int64_t>(samples_.readPosition() / channels);
    }
    const std::int64_t firstPosition = position_;

    std::int64_t fileFrame = -1;
    std::int64_t done = 0;
    while (done < frames) {
        const QueuedPlay* play = playAtPosition(cut);
        const std::span<const Sample> region = samples_.readableRegion(written);
        if (play == nullptr || region.empty()) {
            renderSilence(out + static_cast<std::size_t>(done) * channels, frames - done);
            break;
        }
        if (!continuous_) {
            smoother_.beginJump(region.data());
            continuous_ = true;
            silent_ = false;
        }

        const std::int64_t left = play->streamEnd() - position_;
        std::int64_t count = std::min({frames - done, left, static_cast<std::int64_t>(region.size() / channels)});
        const std::int64_t fadeLength = std::min(shape_.edgeFrames, play->frames);
        if (!fadeDecided_) {
            if (left > fadeLength) {
                count = std::min(count, left - fadeLength); // decide at the window's first frame
            } else {
                fadeDecided_ = true;
                fading_ = plays_.isEmpty();
            }
        }
        const FadeOut fade = fading_ ? FadeOut{left - 1, fadeLength} : FadeOut{};

        smoother_.render(region.data(), out + static_cast<std::size_t>(done) * channels, count, fade);
        samples_.commitRead(static_cast<std::size_t>(count) * channels);
        position_ += count;
        done += count;
        fileFrame = play->fileFrameAt(position_);
    }

    const std::int64_t queuedBefore =
        std::max<std::int64_t>(queue_.requestedEnd.load(std::memory_order_acquire) - std::max(startPosition, cut), 0);
    marks_.position.store(position_, std::memory_order_release);
    const bool waitingForFrames =
        silentBefore && position_ == firstPosition && (play_.has_value() || plays_.peek() != nullptr);
    // Play frames come first in a buffer and silence only after them; a
    // buffer an output may drop is not counted.
    if (!waitingForFrames) {
        marks_.silenceSent.store(done > 0 ? frames - done : marks_.silenceSent.load(std::memory_order_relaxed) + frames,
                                 std::memory_order_release);
    }
    if (fileFrame >= 0) {
        marks_.fileFrame.store(fileFrame, std::memory_order_release);
    }
    // Wake the reader only when it has something to do: a whole chunk of
    // room to refill, or a play that has just come within the look-ahead
    // and so reads as ended. Waking it on every buffer would cost more
    // than all the rest of the playback.
    if (position_ != startPosition) {
        const std::uint64_t room = samples_.capacity() - std::min<std::uint64_t>(samples_.size(), samples_.capacity());
        const bool refill = room >= static_cast<std::uint64_t>(shape_.readChunkFrames) * channels;
        const bool ended =
            queuedBefore > shape_.lookAheadFrames && progress_.framesStillQueued() <= shape_.lookAheadFrames;
        if (refill || ended) {
            wake_.wake();
        }
    }
    return !waitingForFrames;
}

// Takes the newest layout, once one is announced: its entries replace every
// older one, and the play sounding gets the end the new layout gives it.
template <typename Sample> void StreamRenderer<Sample>::moveToLayout() noexcept
{
    const std::uint64_t latest = queue_.currentLayout.load(std::memory_order_acquire);
    layout_ = latest;
    while (const QueuedPlay* next = plays_.peek()) {
        if (next->layout >= latest) {
            break;
        }
        plays_.tryPop();
    }
    if (!play_) {
        return;
    }
    while (const QueuedPlay* next = plays_.peek()) {
        if (next->id == play_->id) {
            play_->frames = next->frames;
            play_->layout = next->layout;
            plays_.tryPop();
            return;
        }
        if (next->streamEnd() > play_->streamStart) {
            break; // replaced from its start
        }
        plays_.tryPop(); // sounded already
    }
    play_.reset();
}

// The play the frame at the output position belongs to, or nullptr while
// none is (nothing queued, or waiting for the plays after a stop).
template <typename Sample> inline const QueuedPlay* StreamRenderer<Sample>::playAtPosition(std::int64_t cut) noexcept
{
    while (true) {
        if (play_) {
            if (play_->streamEnd() > position_ && play_->streamEnd() > cut) {
                return position_ >= play_->streamStart ? &*play_ : nullptr;
            }
            // A play cut short by a change of speed runs on, cross-faded, into the next.
            spliced_ = play_->frames < play_->stretchedLength() ? play_->streamEnd() : -1;
            play_.reset();
        }
        const QueuedPlay* peeked = plays_.peek();
        if (peeked == nullptr || peeked->layout > layout_) {
            return nullptr; // nothing queued, or a layout not yet announced
        }
        const std::optional<QueuedPlay> next = plays_.tryPop();
        if (next->streamEnd() <= cut || next->layout < layout_ || next->streamEnd() <= position_) {
            continue; // dropped by a stop, replaced, or sounded already
        }
        play_ = next;
        continuous_ = continuous_ && spliced_ == next->streamStart && position_ == next->streamStart;
        fadeDecided_ = false;
        fading_ = false;
    }
}

template <typename Sample> inline void StreamRenderer<Sample>::renderSilence(Sample* out, std::int64_t frames) noexcept
{
    if (!silent_) {
        smoother_.beginJump(nullptr);
        silent_ = true;
        continuous_ = false;
    }
    smoother_.render(nullptr, out, frames, FadeOut{});
}

template class StreamRenderer<std::int16_t>;
template class StreamRenderer<std::int32_t>;
template class StreamRenderer<float>;

} // namespace hollisk::audio
