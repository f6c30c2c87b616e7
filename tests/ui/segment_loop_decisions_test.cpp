// The segment loop's decisions without a window: each case drives one run
// through passes, moves of the start selector, steps and settings changed
// between passes, and reads what the run decided at each stopped pass.
#include "ui/segment_loop.h"

#include <gtest/gtest.h>

#include <limits>
#include <span>
#include <string>
#include <vector>

using hollisk::ui::LoopFields;
using hollisk::ui::SegmentLoop;

namespace {

// What happens before a pass, or the pass itself.
struct Event {
    // Stopped and Busy are passes that ask the loop for a decision. The other three change the
    // shared fields between passes and produce no text of their own.
    enum class Kind { Stopped, Busy, Move, Step, Settings } kind;
    // Meaning depends on the kind: the new start for Move, the sounding play's start for Step, the
    // segment length for Settings. A pass leaves all three values at 0.
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;
};

Event stopped() { return {Event::Kind::Stopped}; }
// A pass while the player still sounds.
Event busy() { return {Event::Kind::Busy}; }
Event moveTo(std::int32_t ms) { return {Event::Kind::Move, ms}; }
// A step during the run of `byMs` from where the sounding play started.
Event step(std::int32_t fromMs, std::int32_t byMs) { return {Event::Kind::Step, fromMs, byMs}; }
// Serves twice: as an event in the middle of a run and as the initial settings, where drive reads
// a, b and c without looking at the kind.
Event settings(std::int32_t lengthMs, std::int32_t count, std::int32_t advanceMs)
{
    return {Event::Kind::Settings, lengthMs, count, advanceMs};
}

std::vector<Event> stoppedPasses(int passes) { return std::vector<Event>(static_cast<std::size_t>(passes), stopped()); }

// "0-6000#1": a play of that range, the segment's first; "a3000": an advance
// to that start, "a3000." where the next pass waits for a message; "end".
std::string shown(const SegmentLoop::Decision& decision, const LoopFields& after)
{
    using Kind = SegmentLoop::Decision::Kind;
    // The decision carries the range of a play but not the start an advance leads to. That one is
    // read from the fields, so they must be in the state Next left them in.
    switch (decision.kind) {
    case Kind::Wait:
        return "wait";
    case Kind::Play:
        return std::to_string(decision.fromMs) + "-" + std::to_string(decision.toMs) + "#" +
            std::to_string(decision.play);
    case Kind::Advance:
        return "a" + std::to_string(after.SegmentStartMs) + (decision.nextPassAtOnce ? "" : ".");
    case Kind::Finished:
        return "end";
    }
    // Reached for a kind outside the four above; the odd text then fails the comparison with the
    // expected decisions.
    return "?";
}

// A copy of what the run left behind, so a test can check the fields after the loop itself is
// gone.
struct DrivenRun {
    std::string decisions;
    LoopFields fields;
    bool finished = false;
};

// A run from `start` on a recording of `lengthMs` with the given settings,
// `moved` where the start was moved before Play, driven by `events`.
DrivenRun drive(std::int32_t start, std::int32_t lengthMs, Event initial, bool moved, const std::vector<Event>& events)
{
    DrivenRun run;
    run.fields.SegmentStartMs = start;
    run.fields.MediaLengthMs = lengthMs;
    run.fields.SegmentLengthMs = initial.a;
    run.fields.RepeatCount = initial.b;
    run.fields.AdvanceMs = initial.c;
    run.fields.StartMoved = moved;
    run.fields.steppedStartMs = 1234; // left by an earlier run: forgotten
    // The loop works on run.fields itself, so the writes in the switch below reach it. It is built
    // after the stale step is set and before any event: the stale step must be dropped by then,
    // while a step made before the first pass still counts, as in "the last of two steps wins".
    SegmentLoop loop(run.fields);
    for (const Event& event : events) {
        // The field changes `continue` with the next event. The two pass kinds `break` out of the
        // switch alone and go on to ask for a decision.
        switch (event.kind) {
        case Event::Kind::Move:
            run.fields.MoveStart(event.a);
            continue;
        case Event::Kind::Step:
            run.fields.Step(event.a, event.b);
            continue;
        case Event::Kind::Settings:
            run.fields.SegmentLengthMs = event.a;
            run.fields.RepeatCount = event.b;
            run.fields.AdvanceMs = event.c;
            continue;
        case Event::Kind::Stopped:
        case Event::Kind::Busy:
            break;
        }
        // A case with more passes than its run needs gets this extra text and fails, instead of
        // asking a finished loop for another decision.
        if (loop.Finished()) {
            run.decisions += " (pass after the end)";
            break;
        }
        // Must stay a statement of its own before shown: an advance changes SegmentStartMs inside
        // Next, and the text has to show the new start.
        const SegmentLoop::Decision decision = loop.Next(event.kind == Event::Kind::Stopped);
        run.decisions += (run.decisions.empty() ? "" : " ") + shown(decision, run.fields);
    }
    run.finished = loop.Finished();
    return run;
}

// `first` is taken by value, so the caller's list stays as it was and the events appended go to
// the copy.
std::vector<Event> operator+(std::vector<Event> first, const std::vector<Event>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();

// What one run from 0 on a 10 s recording decides, driven by `events`.
struct Script {
    const char* name;
    std::vector<Event> events;
    const char* decisions;
};

// Each script gets a fresh run with the same initial settings, so no count, step or moved start
// carries over from one to the next.
void expectDecisions(std::span<const Script> scripts, Event initial)
{
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        EXPECT_EQ(drive(0, 10000, initial, false, script.events).decisions, script.decisions);
    }
}

} // namespace

TEST(SegmentLoopDecisions, RunsFromTheirStartToTheEnd)
{
    struct Case {
        const char* name;
        std::int32_t start;
        std::int32_t lengthMs;
        Event initial;
        bool moved;
        std::vector<Event> events;
        const char* decisions;
        // False where the events run out while the loop would still go on, as with an increment of
        // 0 or below.
        bool finished;
    };
    // The defaults need 17 passes: four starts with three plays and one advance each, then the
    // end. Upward, an advance is held at the recording's length: 9000 + 3000 gives 10000. Downward
    // nothing holds it: 1000 - 2000 gives -1000. Near the 32-bit limit, Max - 1000 + 6000 becomes
    // Max, for the segment's end as well as for the next start.
    const Case cases[] = {
        {"the defaults on 10 s: overlapping segments, the last cut at the end", 0, 10000, settings(6000, 3, 3000),
         false, stoppedPasses(17),
         "0-6000#1 0-6000#2 0-6000#3 a3000 3000-9000#1 3000-9000#2 3000-9000#3 a6000 6000-10000#1 6000-10000#2 "
         "6000-10000#3 a9000 9000-10000#1 9000-10000#2 9000-10000#3 a10000 end",
         true},
        {"a start at the end plays nothing", 10000, 10000, settings(6000, 3, 3000), false, stoppedPasses(1), "end",
         true},
        {"a recording of length 0", 0, 0, settings(6000, 3, 3000), false, stoppedPasses(1), "end", true},
        {"a busy player gets no decision, and the count waits for it",
         0,
         4000,
         settings(6000, 1, 3000),
         false,
         {stopped(), busy(), busy(), stopped(), stopped(), stopped(), stopped()},
         "0-4000#1 wait wait a3000 3000-4000#1 a4000 end",
         true},
        {"an increment of 0 plays the same segment on and on", 2000, 10000, settings(3000, 2, 0), false,
         stoppedPasses(6), "2000-5000#1 2000-5000#2 a2000 2000-5000#1 2000-5000#2 a2000", false},
        {"a negative increment moves back with no lower bound, playing from below 0", 3000, 10000,
         settings(2000, 1, -2000), false, stoppedPasses(8),
         "3000-5000#1 a1000 1000-3000#1 a-1000 -1000-1000#1 a-3000 -3000--1000#1 a-5000", false},
        {"a count of 0 advances on every pass without playing", 0, 5000, settings(6000, 0, 2000), false,
         stoppedPasses(4), "a2000 a4000 a5000 end", true},
        {"a count of 0 with nothing to advance waits for a message instead of spinning", 1000, 5000,
         settings(6000, 0, 0), false, stoppedPasses(2), "a1000. a1000.", false},
        {"a length of 0 or below still asks for its play", 1000, 5000, settings(-1000, 1, 5000), false,
         stoppedPasses(3), "1000-0#1 a5000 end", true},
        {"the start and the length saturate at the 32-bit range", Max - 1000, Max, settings(6000, 1, 6000), false,
         stoppedPasses(3), "2147482647-2147483647#1 a2147483647 end", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DrivenRun run = drive(c.start, c.lengthMs, c.initial, c.moved, c.events);
        EXPECT_EQ(run.decisions, c.decisions);
        EXPECT_EQ(run.finished, c.finished);
        // No case here makes a step, so a value found now could only be the 1234 that drive put
        // in.
        EXPECT_FALSE(run.fields.steppedStartMs) << "the earlier run's step was taken";
    }
}

TEST(SegmentLoopDecisions, AMovedStartIsPlayedForTheRestOfTheCountAndOneMoreBeforeItAdvances)
{
    struct Case {
        const char* name;
        bool moved;
        std::vector<Event> events;
        const char* decisions;
        // The advance that stays at the moved start uses the flag up. A run that ends before such
        // an advance leaves it set.
        bool movedAfter;
    };
    // In the second case play 1 of 2 is made at 0, so one play is left for 5000. The first advance
    // then stays at 5000, two more plays follow, and the next advance adds 2000.
    const Case cases[] = {
        {"moved before Play: the first segment plays two full counts", true, stoppedPasses(6),
         "0-4000#1 0-4000#2 a0 0-4000#1 0-4000#2 a2000", false},
        {"moved during the run: the counter goes on at the new start, the advance keeps it",
         false,
         {stopped(), moveTo(5000), stopped(), stopped(), stopped(), stopped(), stopped()},
         "0-4000#1 5000-9000#2 a5000 5000-9000#1 5000-9000#2 a7000",
         false},
        {"moved past the end: the end test comes first, the move stays for the next run",
         false,
         {stopped(), moveTo(20000), busy(), stopped()},
         "0-4000#1 wait end",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DrivenRun run = drive(0, 10000, settings(4000, 2, 2000), c.moved, c.events);
        EXPECT_EQ(run.decisions, c.decisions);
        EXPECT_EQ(run.fields.StartMoved, c.movedAfter);
    }
}

TEST(SegmentLoopDecisions, AStepGoesOnFromItsStartWithTheCountAfresh)
{
    // After a step the count restarts at 1 whatever was played before: two plays at 0, then three
    // at 3000, then 3000 + 2000 = 5000. In the moved case the advance goes from 2000 to 4000; had
    // the move still counted, it would have stayed at 2000 for another count.
    const Script scripts[] = {
        {"forward during the second play",
         {stopped(), stopped(), step(0, 3000), stopped(), stopped(), stopped(), stopped()},
         "0-4000#1 0-4000#2 3000-7000#1 3000-7000#2 3000-7000#3 a5000"},
        {"taken at the next pass though the player still sounds",
         {stopped(), step(0, 3000), busy(), stopped()},
         "0-4000#1 wait 3000-7000#1"},
        {"back below 0 stops at 0", {stopped(), step(1000, -3000), stopped()}, "0-4000#1 0-4000#1"},
        {"past the end stops at the end, where the run ends", {stopped(), step(9000, 3000), stopped()}, "0-4000#1 end"},
        {"a moved start is forgotten: the step's count advances",
         {stopped(), moveTo(6000), step(0, 2000), stopped(), stopped(), stopped(), stopped()},
         "0-4000#1 2000-6000#1 2000-6000#2 2000-6000#3 a4000"},
        {"the last of two steps wins", {step(0, 3000), step(0, 6000), stopped()}, "6000-10000#1"},
    };
    expectDecisions(scripts, settings(4000, 3, 2000));
    // The step's target as the window reports it.
    LoopFields fields;
    fields.MediaLengthMs = 10000;
    EXPECT_EQ(fields.Step(Max - 1, 6000), 10000) << "the sum saturates, then is kept within the recording";
    // The sum is the lowest 32-bit value, which fits, and is then raised to 0.
    EXPECT_EQ(fields.Step(0, std::numeric_limits<std::int32_t>::min()), 0);
    // The upper bound now lies below the lower one, and 0 has to win over -5.
    fields.MediaLengthMs = -5;
    EXPECT_EQ(fields.Step(3000, 3000), 0) << "a length below 0 (2^31 ms or more) keeps it at 0";
}

TEST(SegmentLoopDecisions, SettingsChangedMidRunApplyAtTheNextDecisionThatReadsThem)
{
    // The count is compared at the decision, not fixed when a segment begins: with two plays made,
    // a count of 1 advances at once, and with three made, a count of 4 allows one more. A new
    // length moves the end to 2000 while the counter goes on to 2.
    const Script scripts[] = {
        {"a new length from the next play", {stopped(), settings(2000, 3, 3000), stopped()}, "0-6000#1 0-2000#2"},
        {"a count lowered below the plays made moves on at the next stop",
         {stopped(), stopped(), settings(6000, 1, 3000), stopped(), stopped()},
         "0-6000#1 0-6000#2 a3000 3000-9000#1"},
        {"a raised count plays on", stoppedPasses(3) + std::vector<Event>{settings(6000, 4, 3000)} + stoppedPasses(2),
         "0-6000#1 0-6000#2 0-6000#3 0-6000#4 a3000"},
        {"a new increment at the next advance, a negative one too",
         stoppedPasses(2) + std::vector<Event>{settings(6000, 3, -1000)} + stoppedPasses(2),
         "0-6000#1 0-6000#2 0-6000#3 a-1000"},
    };
    expectDecisions(scripts, settings(6000, 3, 3000));
}

TEST(SegmentLoopDecisions, NestedRunsShareTheFieldsButNotTheirCounts)
{
    LoopFields fields;
    fields.MediaLengthMs = 10000;
    fields.SegmentLengthMs = 4000;
    fields.RepeatCount = 2;
    // As long as the recording, so a single advance from any start at or above 0 reaches the end.
    fields.AdvanceMs = 10000;
    SegmentLoop outer(fields);
    EXPECT_EQ(outer.Next(true).play, 1);
    // A second Play inside the first, from the selector's 2 s, plays its
    // count and ends at the end of the recording.
    fields.SegmentStartMs = 2000;
    // Built on the same fields while the outer run is unfinished; its plays start again at 1
    // although the outer one has already made a play.
    SegmentLoop inner(fields);
    EXPECT_EQ(inner.Next(true).play, 1);
    EXPECT_EQ(inner.Next(true).play, 2);
    // This advance writes 10000, the recording's length, into the shared start, which the outer
    // run will read too.
    EXPECT_EQ(inner.Next(true).kind, SegmentLoop::Decision::Kind::Advance);
    EXPECT_EQ(inner.Next(true).kind, SegmentLoop::Decision::Kind::Finished);
    // The first goes on with its own count, at the start the second left.
    EXPECT_FALSE(outer.Finished());
    // The outer run has made one of its two plays, so its count would allow another. The end test
    // comes first and finds the start at 10000.
    EXPECT_EQ(outer.Next(true).kind, SegmentLoop::Decision::Kind::Finished);
}
