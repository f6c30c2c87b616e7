#include "ui/segment_loop.h"

#include "ui/playback_arithmetic.h"

#include <algorithm>

namespace hollisk::ui {

std::int32_t LoopFields::Step(std::int32_t fromMs, std::int32_t byMs)
{
    steppedStartMs = std::clamp(SaturatedAdd(fromMs, byMs), 0, std::max(MediaLengthMs, 0));
    return *steppedStartMs;
}

SegmentLoop::SegmentLoop(LoopFields& fields) : fields_(fields) { fields_.steppedStartMs.reset(); }

SegmentLoop::Decision SegmentLoop::Next(bool playerStopped)
{
    if (fields_.steppedStartMs) {
        // The step stopped the play: the run goes on from there afresh.
        fields_.SegmentStartMs = *fields_.steppedStartMs;
        fields_.steppedStartMs.reset();
        playCounter_ = 1;
        fields_.StartMoved = false;
    }
    Decision decision;
    if (!playerStopped)
        return decision;
    if (fields_.SegmentStartMs >= fields_.MediaLengthMs) {
        finished_ = true;
        decision.kind = Decision::Kind::Finished;
        decision.nextPassAtOnce = true;
    } else if (playCounter_ > fields_.RepeatCount) {
        const std::int32_t startBefore = fields_.SegmentStartMs;
        playCounter_ = 1;
        if (fields_.StartMoved) {
            fields_.SegmentStartMs = std::min(fields_.SegmentStartMs, fields_.MediaLengthMs);
            fields_.StartMoved = false;
        } else {
            fields_.SegmentStartMs =
                std::min(SaturatedAdd(fields_.SegmentStartMs, fields_.AdvanceMs), fields_.MediaLengthMs);
        }
        decision.kind = Decision::Kind::Advance;
        // The next pass plays, or moves the start on; only an advance that
        // changes nothing leaves it nothing to do, and it waits, rather than spin.
        decision.nextPassAtOnce = fields_.RepeatCount >= 1 || fields_.SegmentStartMs != startBefore;
    } else {
        decision.kind = Decision::Kind::Play;
        decision.fromMs = fields_.SegmentStartMs;
        decision.toMs = std::min(SaturatedAdd(fields_.SegmentStartMs, fields_.SegmentLengthMs), fields_.MediaLengthMs);
        decision.play = playCounter_;
        playCounter_ = SaturatedAdd(playCounter_, 1);
    }
    return decision;
}

} // namespace hollisk::ui
