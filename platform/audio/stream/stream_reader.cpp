#include "platform/audio/stream/stream_reader.h"

#include "platform/audio/stream/edge_smoother.h"
#include "platform/audio/stream/time_stretcher.h"
#include "platform/audio/wave_audio_device.h"

#include <algorithm>
#include <span>
#include <utility>

namespace hollisk::audio {

template <typename Sample>
StreamReader<Sample>::StreamReader(Recording file, const StreamShape& shape,
                                   typename SpscRing<Sample>::Producer samples, SpscRing<QueuedPlay>::Consumer plays,
                                   const QueueMarks& queue, ReaderMarks& marks, QueueProgress progress,
                                   const WakeSignal& wake, PlayEndedHandler& playEnded, const ListeningAidMarks& aids)
    : shape_(shape),
      samples_(std::move(samples)),
      plays_(std::move(plays)),
      queue_(queue),
      marks_(marks),
      progress_(progress),
      wake_(wake),
      playEnded_(playEnded),
      aids_(aids),
      file_(std::move(file)),
      decoded_(shape_.mixesDown() ? static_cast<std::size_t>(shape_.readChunkFrames) * shape_.fileChannels : 0),
      stretched_(makeSoundTouchStretcher, shape_.sampleRate, static_cast<int>(shape_.channels),
                 [this](Sample* destination, std::int64_t fileFrame, std::int64_t frames) {
                     readFramesInChunks(destination, fileFrame, frames);
                 }),
      aided_(stretched_, shape_.sampleRate, static_cast<int>(shape_.channels)),
      fadeTail_(static_cast<std::size_t>(shape_.crossFadeFrames) * shape_.channels),
      discarded_(static_cast<std::size_t>(shape_.bufferFrames) * shape_.channels)
{
    // Made here, before the reader starts: a recording the stretcher
    // cannot take plays at its own speed only.
    try {
        stretched_.prepareStretcher();
    } catch (const AudioError&) {
        stretchable_ = false;
    }
}

template <typename Sample> void StreamReader<Sample>::run()
{
    while (true) {
        const WakeSignal::Ticket ticket = wake_.ticket();
        if (queue_.shuttingDown.load(std::memory_order_acquire)) {
            return;
        }
        applyStop();
        const bool progressed = readAhead();
        reportEndedPlay();
        if (!progressed) {
            wake_.waitSince(ticket);
        }
    }
}

template <typename Sample> void StreamReader<Sample>::applyStop()
{
    const std::int64_t cut = queue_.stopCut.load(std::memory_order_acquire);
    if (cut <= cut_) {
        return;
    }
    cut_ = cut;
    fadeLeft_ = 0; // what follows a stop starts from silence
    if (current_ && current_->streamEnd() <= cut) {
        current_.reset();
    }
    // The plays after the cut start at it: move the ring there. The
    // callback learns the cut before it can see this write position.
    if (written_ < cut) {
        samples_.skipWritesTo(static_cast<std::uint64_t>(cut) * shape_.channels);
        written_ = cut;
    }
}

// Reads queued frames into the ring while it has room. True if it did anything.
template <typename Sample> bool StreamReader<Sample>::readAhead()
{
    bool progressed = false;
    while (!queue_.shuttingDown.load(std::memory_order_acquire)) {
        if (queue_.stopCut.load(std::memory_order_acquire) > cut_) {
            applyStop();
            progressed = true;
        }
        if (queue_.currentLayout.load(std::memory_order_acquire) != layout_) {
            moveToLayout();
            progressed = true;
        }
        if (!current_) {
            const QueuedPlay* peeked = plays_.peek();
            if (peeked == nullptr || peeked->layout > layout_) {
                break; // nothing queued, or a layout not yet announced
            }
            const QueuedPlay next = *peeked;
            plays_.tryPop();
            progressed = true;
            if (next.streamEnd() <= cut_ || next.layout < layout_ || next.streamEnd() <= written_) {
                continue; // stopped, replaced, or written already
            }
            beginPlay(next, std::max<std::int64_t>(written_ - next.streamStart, 0));
        }

        const std::span<Sample> region = samples_.writableRegion();
        const auto roomFrames = static_cast<std::int64_t>(region.size() / shape_.channels);
        if (roomFrames == 0) {
            break;
        }
        const std::int64_t frames = std::min({roomFrames, current_->frames - currentDone_, shape_.readChunkFrames});
        // At the normal speed this reads the recording straight into the ring.
        aided_.render(region.data(), frames);
        if (fadeLeft_ > 0) {
            crossFade(region.data(), frames);
        }
        samples_.commitWrite(static_cast<std::size_t>(frames) * shape_.channels);
        written_ += frames;
        currentDone_ += frames;
        if (currentDone_ == current_->frames) {
            if (current_->frames < current_->stretchedLength()) {
                // Cut short by a change of speed: what it would have
                // gone on with fades into what follows.
                fadeLength_ = std::min(shape_.crossFadeFrames, current_->stretchedLength() - current_->frames);
                aided_.render(fadeTail_.data(), fadeLength_);
                fadeLeft_ = fadeLength_;
            }
            current_.reset();
        }
        progressed = true;
    }
    return progressed;
}

template <typename Sample> void StreamReader<Sample>::beginPlay(const QueuedPlay& play, std::int64_t done)
{
    current_ = play;
    currentDone_ = 0;
    aided_.begin(play.fileStart, play.fileEnd(), play.speedPercent, aids_.load());
    // Frames the output has taken from the layout before, when the
    // splice came too late to take them back.
    while (currentDone_ < std::min(done, play.frames)) {
        const std::int64_t count = std::min(done - currentDone_, shape_.bufferFrames);
        aided_.render(discarded_.data(), count);
        currentDone_ += count;
    }
}

// Moves the reader onto the newest layout: what it wrote past the
// splice is taken back (only the output's next buffer, at most, stays)
// and kept as the tail to cross-fade from; the play it is on goes on to
// its new end, or the play of the new layout at its write position begins.
template <typename Sample> void StreamReader<Sample>::moveToLayout()
{
    const std::uint64_t latest = queue_.currentLayout.load(std::memory_order_acquire);
    while (const QueuedPlay* stale = plays_.peek()) {
        if (stale->layout >= latest) {
            break;
        }
        plays_.tryPop();
    }
    layout_ = latest;
    marks_.layoutSeen.store(latest, std::memory_order_release);
    const QueuedPlay* first = plays_.peek();
    if (first == nullptr) {
        return; // stopped meanwhile
    }
    const std::int64_t splice = first->spliceAt;
    if (written_ > splice && splice >= cut_) {
        const std::int64_t before = written_;
        written_ = static_cast<std::int64_t>(
            samples_.retractWritesTo(static_cast<std::uint64_t>(splice) * shape_.channels) / shape_.channels);
        fadeLength_ = std::min(shape_.crossFadeFrames, before - written_);
        samples_.copyPublished(static_cast<std::uint64_t>(written_) * shape_.channels, fadeTail_.data(),
                               static_cast<std::size_t>(fadeLength_) * shape_.channels);
        fadeLeft_ = fadeLength_;
        current_.reset();
        return; // the play of the new layout at written_ begins next
    }
    if (!current_) {
        return;
    }
    // The play it is on, as the new layout has it.
    while (const QueuedPlay* next = plays_.peek()) {
        if (next->id == current_->id) {
            current_->frames = next->frames;
            plays_.tryPop();
            return;
        }
        if (next->streamEnd() > current_->streamStart) {
            break; // replaced
        }
        plays_.tryPop(); // written already
    }
    current_.reset();
}

// Mixes the tail of the old layout into the first frames of the new.
template <typename Sample> void StreamReader<Sample>::crossFade(Sample* frames, std::int64_t count) noexcept
{
    const std::size_t channels = shape_.channels;
    for (std::int64_t i = 0; i < count && fadeLeft_ > 0; ++i, --fadeLeft_) {
        const std::int64_t k = fadeLength_ - fadeLeft_;
        const double weight = static_cast<double>(k + 1) / static_cast<double>(fadeLength_ + 1);
        for (std::size_t c = 0; c < channels; ++c) {
            Sample& sample = frames[static_cast<std::size_t>(i) * channels + c];
            const double old = static_cast<double>(fadeTail_[static_cast<std::size_t>(k) * channels + c]);
            sample = EdgeSmoother<Sample>::toSample(old + (static_cast<double>(sample) - old) * weight);
        }
    }
}

template <typename Sample>
void StreamReader<Sample>::readFramesInChunks(Sample* destination, std::int64_t fileFrame, std::int64_t frames)
{
    for (std::int64_t done = 0; done < frames;) {
        const std::int64_t count = std::min(frames - done, shape_.readChunkFrames);
        readFrames(destination + static_cast<std::size_t>(done) * shape_.channels, fileFrame + done, count);
        done += count;
    }
}

// Fills `frames` frames from the file; what cannot be read (a damaged or
// shortened file) becomes silence, so the plays keep their lengths.
template <typename Sample>
void StreamReader<Sample>::readFrames(Sample* destination, std::int64_t fileFrame, std::int64_t frames)
{
    Sample* decoded = shape_.mixesDown() ? decoded_.data() : destination;
    std::int64_t got = 0;
    if (fileCursor_ == fileFrame || file_.seek(fileFrame)) {
        got = std::clamp<std::int64_t>(file_.read(decoded, frames), 0, frames);
    }
    fileCursor_ = got > 0 ? fileFrame + got : -1;
    if (got < frames) {
        std::fill(decoded + static_cast<std::size_t>(got) * shape_.fileChannels,
                  decoded + static_cast<std::size_t>(frames) * shape_.fileChannels, Sample{});
    }
    if (shape_.mixesDown()) {
        mixDown(decoded, destination, frames);
    }
}

// More channels than an output takes: the even ones make the left, the
// odd ones the right, each the mean of its own, so nothing clips.
template <typename Sample>
void StreamReader<Sample>::mixDown(const Sample* source, Sample* destination, std::int64_t frames) const noexcept
{
    const std::size_t fileChannels = shape_.fileChannels;
    const std::size_t lefts = (fileChannels + 1) / 2;
    const std::size_t rights = fileChannels / 2;
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        const Sample* in = source + static_cast<std::size_t>(frame) * fileChannels;
        double left = 0.0;
        double right = 0.0;
        for (std::size_t channel = 0; channel < fileChannels; ++channel) {
            (channel % 2 == 0 ? left : right) += static_cast<double>(in[channel]);
        }
        Sample* out = destination + static_cast<std::size_t>(frame) * 2;
        out[0] = EdgeSmoother<Sample>::toSample(left / static_cast<double>(lefts));
        out[1] = EdgeSmoother<Sample>::toSample(right / static_cast<double>(rights));
    }
}

// Calls the handler once isPlaying() has turned false: after a play that
// was playing (whether it ran out or was stopped), and after a play too
// short ever to read true, so the GUI is told about every play it made.
template <typename Sample> void StreamReader<Sample>::reportEndedPlay()
{
    const std::uint64_t plays = queue_.playsQueued.load(std::memory_order_acquire);
    if (plays != seenPlays_) {
        seenPlays_ = plays;
        endPending_ = true;
    }
    if (progress_.isPlayingNow()) {
        endPending_ = true;
        return;
    }
    if (!endPending_) {
        return;
    }
    endPending_ = false;
    playEnded_.call();
}

template class StreamReader<std::int16_t>;
template class StreamReader<std::int32_t>;
template class StreamReader<float>;

} // namespace hollisk::audio
