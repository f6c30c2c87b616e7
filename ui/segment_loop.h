#pragma once

#include <cstdint>
#include <optional>

namespace hollisk::ui {

// What every run of Play on a window shares, nested runs included: the six
// playback fields in their designed order, and where a step asked the run
// to go on from. Play sets the start and the length, the settings are read
// into the fields after every pass, and the start selector moves the start.
struct LoopFields {
    std::int32_t SegmentStartMs = 0;
    std::int32_t MediaLengthMs = 0;
    std::int32_t SegmentLengthMs = 0;
    std::int32_t RepeatCount = 0;
    std::int32_t AdvanceMs = 0;
    // The start was moved since the last advance: the next advance keeps it.
    bool StartMoved = false;
    // Taken by the run's next pass, which goes on from there afresh.
    std::optional<std::int32_t> steppedStartMs;

    // The start selector went to `ms`, with a run going or not.
    void MoveStart(std::int32_t ms)
    {
        SegmentStartMs = ms;
        StartMoved = true;
    }
    // A step of `byMs` from `fromMs` during a run, kept within the
    // recording; returns where the run goes on from.
    std::int32_t Step(std::int32_t fromMs, std::int32_t byMs);
    // The start has reached the recording's end: a run ends at its next stop.
    bool AtEnd() const { return SegmentStartMs >= MediaLengthMs; }
};

// The decisions of one run of the segment loop, apart from the window that
// shows them and the player that sounds them. A run holds its own play
// counter and finished flag; the fields it works on are the window's.
class SegmentLoop {
public:
    struct Decision {
        enum class Kind {
            Wait, // the player sounds: nothing to decide
            Play, // play [fromMs, toMs), the segment's `play`th play
            Advance, // the count is done: the start moved on, or stayed where it was moved to
            Finished, // the start is at the end: the run ends
        };
        Kind kind = Kind::Wait;
        std::int32_t fromMs = 0;
        std::int32_t toMs = 0;
        std::int32_t play = 0;
        // The next pass has something to do at once, so it does not wait
        // for a message first.
        bool nextPassAtOnce = false;
    };

    // A run begins on `fields`, whose start and length Play has just set;
    // a step asked for before it is forgotten.
    explicit SegmentLoop(LoopFields& fields);

    // One pass: a step asked for is taken first; then, only where
    // `playerStopped`, the end test, the count test and the advance, or the
    // next play, each changing the fields as the loop's steps say.
    Decision Next(bool playerStopped);
    bool Finished() const { return finished_; }

private:
    LoopFields& fields_;
    std::int32_t playCounter_ = 1;
    bool finished_ = false;
};

} // namespace hollisk::ui
