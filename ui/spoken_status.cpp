/*
 * Turns signals of the form and its parts into short announcements. Two signals are merely noted:
 * a restored place waits for RecordingOpened to speak it, and Paused sets a flag that sayRunEnd
 * reads. The wording therefore relies on Restored coming before RecordingOpened, and Paused before
 * RunEnded.
 */
#include "ui/spoken_status.h"

#include "platform/forms/accessibility.h"
#include "platform/forms/handler_boundary.h"
#include "ui/main_window.h"
#include "ui/spoken_text.h"
#include "ui/window_action.h"

#include <QAction>
#include <QMenu>

#include <utility>

namespace hollisk::ui {

// The form's menu, memory, timestamp and speed objects are used at once, so they must exist before
// this object is made.
SpokenStatus::SpokenStatus(TForm1& form)
    : QObject(&form),
      form_(form),
      sayPosition_(AddWindowAction(form, QStringLiteral("Say Position"), QKeySequence(Qt::CTRL | Qt::Key_P)))
{
    form_.SpeedMenu->Menu()->addSeparator();
    form_.SpeedMenu->Menu()->addAction(sayPosition_);
    connect(sayPosition_, &QAction::triggered, this,
            forms::Guarded([this](bool) { forms::Announce(form_, PositionSpeech()); }));

    // A remembered place is told with the recording it belongs to: a second
    // message straight after would replace the first.
    connect(form_.Memory, &PlaceMemory::Restored, this, [this](int second) { restoredSecond_ = second; });
    connect(&form_, &TForm1::RecordingOpened, this, forms::Guarded([this] {
        QString text = form_.Label4->Caption() + QStringLiteral(", ") + SpokenTime(form_.ScrollBar2->Max());
        // The exchange empties the value as it is spoken; left in place, it would be told again
        // with the next recording.
        if (restoredSecond_)
            text += QStringLiteral(", ") + SpokenRestored(*std::exchange(restoredSecond_, std::nullopt));
        forms::Announce(form_, text);
    }));
    // A step changes what plays without a run's start or end: where it went.
    connect(&form_, &TForm1::SteppedBack, this, forms::Guarded([this](std::int32_t toMs) {
        // Cut to whole seconds, not rounded: 12900 ms is spoken as 12 seconds.
        forms::Announce(form_, QStringLiteral("back to ") + SpokenTime(toMs / 1000));
    }));
    connect(&form_, &TForm1::SteppedForward, this, forms::Guarded([this](std::int32_t toMs) {
        forms::Announce(form_, QStringLiteral("forward to ") + SpokenTime(toMs / 1000));
    }));
    connect(form_.Timestamps, &TimestampControls::Copied, this,
            forms::Guarded([this](const QString& stamp) { forms::Announce(form_, SpokenCopied(stamp)); }));
    connect(&form_, &TForm1::RunStarted, this, forms::Guarded([this] {
        // A pause noted before this run must not name its end.
        pausing_ = false;
        forms::Announce(form_, QStringLiteral("playing"));
    }));
    connect(&form_, &TForm1::Paused, this, forms::Guarded([this] { pausing_ = true; }));
    connect(&form_, &TForm1::RunEnded, this, forms::Guarded([this] { sayRunEnd(); }));
    connect(form_.Speed, &PlaybackSpeed::Changed, this, forms::Guarded([this](int percent) {
                forms::Announce(form_, SpokenSpeed(percent, form_.DecimalSeparator()));
            }));
}

QString SpokenStatus::PositionSpeech() const
{
    if (!form_.Running())
        return SpokenTime(form_.ScrollBar2->Position());
    // Below 1 there is no play to name, so the time stands alone.
    if (form_.SoundingPlay() < 1)
        return SpokenTime(form_.MediaPlayer1->Position() / 1000);
    return SpokenTime(form_.MediaPlayer1->Position() / 1000) + QStringLiteral(", ") +
        SpokenPlayCount(form_.SoundingPlay(), form_.SpinEdit2->Value());
}

void SpokenStatus::sayRunEnd()
{
    // Asked first, so that a pause is called one even where the segment's start has reached the
    // recording's length.
    if (pausing_)
        forms::Announce(form_, QStringLiteral("paused"));
    else if (form_.segmentStartMs() >= form_.mediaLengthMs())
        forms::Announce(form_, QStringLiteral("end of recording"));
    else
        forms::Announce(form_, QStringLiteral("stopped"));
    pausing_ = false;
}

} // namespace hollisk::ui
