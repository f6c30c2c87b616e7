#include "platform/audio/stream/play_queue.h"

#include "platform/audio/wave_audio_device.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace hollisk::audio {

PlayQueue::PlayQueue(const StreamShape& shape, bool stretchable, SpscRing<QueuedPlay>::Producer readerPlays,
                     SpscRing<QueuedPlay>::Producer outputPlays, QueueMarks& marks, QueueProgress progress,
                     WakeSignal& wake)
    : shape_(shape),
      stretchable_(stretchable),
      readerPlays_(std::move(readerPlays)),
      outputPlays_(std::move(outputPlays)),
      marks_(marks),
      progress_(progress),
      wake_(wake)
{
}

void PlayQueue::queue(std::int64_t fromMs, std::int64_t toMs)
{
    if (toMs <= fromMs) {
        return;
    }
    const std::int64_t from = std::clamp<std::int64_t>(msToFrames(fromMs, shape_.sampleRate), 0, shape_.frames);
    // Playing to the end means to the last frame, not to the last whole millisecond.
    const std::int64_t to = toMs >= shape_.lengthMs()
        ? shape_.frames
        : std::clamp<std::int64_t>(msToFrames(toMs, shape_.sampleRate), from, shape_.frames);
    if (to <= from) {
        return;
    }
    if (readerPlays_.isFull() || outputPlays_.isFull()) {
        throw AudioError("Too many plays are queued; wait until the current one has ended.");
    }
    forgetHeardPlays();
    push(from, to);
}

void PlayQueue::stop() noexcept
{
    marks_.stopCut.store(queuedEnd_, std::memory_order_release);
    wake_.wake();
}

void PlayQueue::outputFadedToSilence() noexcept { marks_.silenceRestarts.fetch_add(1, std::memory_order_release); }

void PlayQueue::setSpeed(int percent)
{
    if (percent <= 0 || percent == speedPercent_) {
        return;
    }
    speedPercent_ = percent;
    if (stretchable_) {
        relayQueued(2 * shape_.bufferFrames);
    }
}

void PlayQueue::relay() { relayQueued(shape_.bufferFrames); }

// Lays the recording's frames [from, to) at the current speed on the end of the stream.
void PlayQueue::push(std::int64_t from, std::int64_t to)
{
    const QueuedPlay queued = layPlay(from, to);
    // The stream end goes first, so whoever sees the play also counts it as queued.
    marks_.requestedEnd.store(queuedEnd_, std::memory_order_release);
    readerPlays_.tryPush(queued);
    outputPlays_.tryPush(queued);
    marks_.playsQueued.fetch_add(1, std::memory_order_release);
    wake_.wake();
}

// A new play of the recording's frames [from, to) at the current speed at the end of the stream.
QueuedPlay PlayQueue::layPlay(std::int64_t from, std::int64_t to)
{
    const int speed = stretchable_ ? speedPercent_ : kNormalSpeedPercent;
    const QueuedPlay play{queuedEnd_, from,     stretchedFrames(to - from, speed), to - from, speed, nextPlayId_++,
                          layout_,    spliceAt_};
    queuedEnd_ = play.streamEnd();
    plays_.push_back(play);
    return play;
}

void PlayQueue::forgetHeardPlays()
{
    const std::int64_t heard = progress_.heardUpTo();
    while (!plays_.empty() && plays_.front().streamEnd() <= heard) {
        plays_.pop_front();
    }
}

// Lays what is still to sound anew from a splice `spliceAhead` frames
// ahead of the output (two device buffers for a change of speed): the play sounding there is cut short at it, and
// the rest of it, from the matching recording frame, and every play after
// it go on at the new speed. Only while a play reads as playing: in its
// last look-ahead its end has been told, and the next play takes the new
// speed. Nothing reads as ended meanwhile, so no end is told for this.
void PlayQueue::relayQueued(std::int64_t spliceAhead)
{
    forgetHeardPlays();
    if (plays_.empty() || !progress_.isPlayingNow()) {
        return;
    }
    std::int64_t splice = progress_.heardUpTo() + spliceAhead;
    auto at = std::find_if(plays_.begin(), plays_.end(),
                           [splice](const QueuedPlay& play) { return play.streamEnd() > splice; });
    if (at != plays_.end() && at->streamEnd() - splice < shape_.crossFadeFrames + shape_.edgeFrames) {
        splice = at->streamEnd(); // too close to its end to fade: change from the next play on
        ++at;
    }
    if (at == plays_.end()) {
        return; // everything queued has sounded by the time a change could be heard
    }

    std::vector<QueuedPlay> kept(plays_.begin(), at);
    std::vector<std::pair<std::int64_t, std::int64_t>> rest;
    if (at->streamStart < splice) {
        QueuedPlay head = *at;
        head.frames = splice - at->streamStart;
        kept.push_back(head);
        rest.emplace_back(at->fileFrameAt(splice), at->fileEnd());
        ++at;
    }
    for (; at != plays_.end(); ++at) {
        rest.emplace_back(at->fileStart, at->fileEnd());
    }
    const std::size_t used = std::max(readerPlays_.size(), outputPlays_.size());
    if (used + kept.size() + rest.size() > kMaxQueuedPlays) {
        return; // no room to queue them again; the next plays take the new speed
    }

    ++layout_;
    spliceAt_ = splice;
    plays_.clear();
    queuedEnd_ = kept.empty() ? splice : kept.front().streamStart;
    for (QueuedPlay play : kept) {
        play.layout = layout_;
        play.spliceAt = splice;
        queuedEnd_ = play.streamEnd();
        plays_.push_back(play);
    }
    for (const auto& [from, to] : rest) {
        if (to > from) {
            layPlay(from, to);
        }
    }
    marks_.requestedEnd.store(queuedEnd_, std::memory_order_release);
    for (const QueuedPlay& play : plays_) {
        readerPlays_.tryPush(play);
        outputPlays_.tryPush(play);
    }
    // Announced once all of it is queued, so whoever sees it finds the whole layout.
    marks_.currentLayout.store(layout_, std::memory_order_release);
    wake_.wake();
}

} // namespace hollisk::audio
