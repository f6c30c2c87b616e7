#pragma once

#include "platform/audio/stream/play_stream.h"

#include <cstdint>
#include <deque>

namespace hollisk::audio {

// The GUI thread's part of the streaming device: lays the plays on the
// stream and hands them to the reader and the output, drops them at a stop,
// and lays what is still to sound anew at a change of speed. Never waits for
// the other threads.
class PlayQueue {
public:
    // `stretchable`: false where the recording plays at its own speed only.
    PlayQueue(const StreamShape& shape, bool stretchable, SpscRing<QueuedPlay>::Producer readerPlays,
              SpscRing<QueuedPlay>::Producer outputPlays, QueueMarks& marks, QueueProgress progress, WakeSignal& wake);

    // Appends the range to the stream; nothing for an empty one. Throws
    // AudioError when the queue has no room for it.
    void queue(std::int64_t fromMs, std::int64_t toMs);

    // Drops everything queued.
    void stop() noexcept;
    // The output has faded what its server held to silence: the callback
    // goes on from silence, not from where it was.
    void outputFadedToSilence() noexcept;

    // Plays after this at `percent`; what is queued goes on at it from a
    // little ahead of the output.
    void setSpeed(int percent);

    // What is queued is laid again, unchanged, from one device buffer ahead
    // of the output, so that the reader makes it anew from there (after a
    // change of the listening aids).
    void relay();

private:
    void push(std::int64_t from, std::int64_t to);
    QueuedPlay layPlay(std::int64_t from, std::int64_t to);
    void forgetHeardPlays();
    void relayQueued(std::int64_t spliceAhead);

    const StreamShape shape_;
    const bool stretchable_;
    SpscRing<QueuedPlay>::Producer readerPlays_;
    SpscRing<QueuedPlay>::Producer outputPlays_;
    QueueMarks& marks_;
    const QueueProgress progress_;
    WakeSignal& wake_;

    std::int64_t queuedEnd_ = 0;
    int speedPercent_ = kNormalSpeedPercent;
    std::deque<QueuedPlay> plays_; // queued and not yet known to be heard
    std::uint64_t nextPlayId_ = 1;
    std::uint64_t layout_ = 0;
    std::int64_t spliceAt_ = 0;
};

} // namespace hollisk::audio
