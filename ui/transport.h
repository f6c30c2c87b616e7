#pragma once

#include "platform/forms/form.h"
#include "platform/forms/system_file_name.h"

#include <cstdint>

namespace hollisk::ui {

// The loop's three settings, as their fields show them: seconds, plays, seconds.
enum class LoopSetting { Length, Iterations, Increment };

// Playback as the window's features, its other windows and the program's
// remote controls see it: Play, Pause, Cancel and the steps of the segment
// loop, Load and the start selector, what they read and what they hear of
// it. The controls it works through stay the window's own.
//
// It is the window itself, as Qt gives a class one object only: its signals
// are the window's, and those who use it use it as the window too (for its
// keys, what a screen reader hears, raising it).
class Transport : public forms::TForm {
    Q_OBJECT

public:
    using forms::TForm::TForm;

    // Whether a click could happen now: not while a modal window (a dialog,
    // an error report) takes the input.
    static bool TakesClicks();
    // Play as a click on it would, unless TakesClicks() says no click could
    // happen: one run of the segment loop, returning when the run ends.
    void PlayAsAClickWould();
    // Ends the run at once; the next Play repeats the segment that sounded.
    virtual void Pause() = 0;
    // Ticks "Cancel?": the segment sounding finishes, then the run ends.
    virtual void Cancel() = 0;
    // One segment back (direction -1) or forward (+1). Outside a run while a
    // recording opens, the steps wait for it and go from its start.
    virtual void StepSegment(int direction) = 0;
    // Opens a recording as if it had been confirmed in the Load dialog.
    virtual void OpenFile(const forms::SystemFileName& path) = 0;
    // Moves the start selector to the whole second at or before `ms`, as a
    // drag of it there would; a time past the end goes to the end. While a
    // recording opens, the last one waits for it and goes there once it is
    // open; an open that fails forgets it.
    virtual void MoveStartTo(std::int64_t ms) = 0;
    // Puts the start selector at `second` as Load puts it at 0, not as a
    // drag (a run's start is left alone), and the position text there;
    // returns the second it went to.
    virtual int ShowStartAt(int second) = 0;
    virtual void SetSetting(LoopSetting setting, std::int32_t value) = 0;

    virtual bool Running() const = 0;
    // Which play of its segment's count the runs last asked for, from 1.
    virtual std::int32_t SoundingPlay() const = 0;
    virtual bool HasRecording() const = 0;
    // The open recording's file, or the one last asked for.
    virtual const forms::SystemFileName& RecordingFile() const = 0;
    // Where the player is, and how long the recording is, in ms; the length
    // throws while no recording is open.
    virtual std::int32_t PositionMs() const = 0;
    virtual std::int32_t LengthMs() const = 0;
    // The start selector's second, and its last: the recording's length in
    // whole seconds.
    virtual int StartSecond() const = 0;
    virtual int LengthSeconds() const = 0;
    virtual std::int32_t Setting(LoopSetting setting) const = 0;
    // The most the Loop Length takes: the recording's length in seconds.
    virtual std::int32_t LongestLoopLength() const = 0;

Q_SIGNALS:
    // The outermost run began at `fromMs` (after its start and length were
    // read), or ended; `atTheEnd`: its start had reached the recording's end.
    void RunStarted(std::int32_t fromMs);
    void RunEnded(bool atTheEnd);
    // Pause ended the run, which ends once the loop sees it.
    void Paused();
    // The open recording is another one, or none: after every open, whether
    // it failed or not, unless a newer one overtook it, and after a close.
    void RecordingChanged();
    // A recording was opened and the window set up for it.
    void RecordingOpened();
    // A run asked the player for the range [fromMs, toMs).
    void SegmentPlayRequested(std::int32_t fromMs, std::int32_t toMs);
    // A step went a segment back or forward, whoever asked for it.
    // `toMs`: where the run goes on from, or where the start selector went.
    void SteppedBack(std::int32_t toMs);
    void SteppedForward(std::int32_t toMs);

protected:
    // A click on Play.
    virtual void ClickPlay() = 0;
};

} // namespace hollisk::ui
