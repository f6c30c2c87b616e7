#pragma once

#include "platform/audio/aids/listening_aids.h"
#include "platform/audio/readers/recording.h"
#include "platform/audio/stream/aided_play.h"
#include "platform/audio/stream/play_stream.h"
#include "platform/audio/stream/stretched_play.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace hollisk::audio {

// The reader thread's part of the streaming device: reads the queued plays
// from the file, stretched to their speed and with the listening aids as
// they are when each play begins, into the sample ring; follows
// stops and changes of speed; and tells the GUI when a play has ended.
template <typename Sample> class StreamReader {
public:
    StreamReader(Recording file, const StreamShape& shape, typename SpscRing<Sample>::Producer samples,
                 SpscRing<QueuedPlay>::Consumer plays, const QueueMarks& queue, ReaderMarks& marks,
                 QueueProgress progress, const WakeSignal& wake, PlayEndedHandler& playEnded,
                 const ListeningAidMarks& aids);

    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // False where the stretcher cannot take the recording: it then plays at
    // its own speed only. Known before the reader thread starts.
    bool stretchable() const noexcept { return stretchable_; }

    // The reader thread: reads while there is room and work, sleeps until
    // woken otherwise, and returns once the device shuts down.
    void run();

private:
    void applyStop();
    bool readAhead();
    void beginPlay(const QueuedPlay& play, std::int64_t done);
    void moveToLayout();
    void crossFade(Sample* frames, std::int64_t count) noexcept;
    void readFramesInChunks(Sample* destination, std::int64_t fileFrame, std::int64_t frames);
    void readFrames(Sample* destination, std::int64_t fileFrame, std::int64_t frames);
    void mixDown(const Sample* source, Sample* destination, std::int64_t frames) const noexcept;
    void reportEndedPlay();

    const StreamShape shape_;
    typename SpscRing<Sample>::Producer samples_;
    SpscRing<QueuedPlay>::Consumer plays_;
    const QueueMarks& queue_;
    ReaderMarks& marks_;
    const QueueProgress progress_;
    const WakeSignal& wake_;
    PlayEndedHandler& playEnded_;
    const ListeningAidMarks& aids_;

    Recording file_;
    std::vector<Sample> decoded_; // one chunk as decoded, when it is mixed down
    std::int64_t fileCursor_ = -1; // the frame the file reads next, -1 when unknown
    std::optional<QueuedPlay> current_;
    std::int64_t currentDone_ = 0;
    std::int64_t written_ = 0; // stream frames in the ring or skipped
    std::int64_t cut_ = 0;
    StretchedPlay<Sample> stretched_; // makes the current play's frames
    AidedPlay<Sample> aided_; // and the aids on them
    bool stretchable_ = true;
    std::uint64_t layout_ = 0;
    std::vector<Sample> fadeTail_; // the old layout's frames to cross-fade from
    std::int64_t fadeLength_ = 0;
    std::int64_t fadeLeft_ = 0; // frames of the cross-fade still to write
    std::vector<Sample> discarded_;
    std::uint64_t seenPlays_ = 0;
    bool endPending_ = false;
};

} // namespace hollisk::audio
