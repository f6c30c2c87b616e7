/*
 * Turns signals from the transport, the place memory, the timestamp controls and the speed into
 * short announcements made on the transport's window, and answers Say Position on request. Two
 * pieces of state carry over from one signal to a later one: a pause flag, used up when the run
 * ends, and a restored second, kept until a recording is announced. The words fit when Paused
 * comes before RunEnded and Restored before RecordingOpened.
 */
#include "ui/spoken_status.h"

#include "platform/forms/accessibility.h"
#include "platform/forms/handler_boundary.h"
#include "ui/place_memory.h"
#include "ui/playback_arithmetic.h"
#include "ui/playback_speed.h"
#include "ui/spoken_text.h"
#include "ui/timestamp_controls.h"
#include "ui/transport.h"
#include "ui/window_menu.h"

#include <QAction>

#include <utility>

namespace hollisk::ui {

SpokenStatus::SpokenStatus(Transport& transport, WindowMenu& menu, PlaybackSpeed& speed, PlaceMemory& memory,
                           TimestampControls& timestamps, QChar decimalSeparator)
    : QObject(&transport),
      transport_(transport),
      sayPosition_(menu.AddSection().AddWindowItem(QStringLiteral("Say Position"), QKeySequence(Qt::CTRL | Qt::Key_P)))
{
    connect(sayPosition_, &QAction::triggered, this,
            forms::Guarded([this](bool) { forms::Announce(transport_, PositionSpeech()); }));

    // A remembered place is told with the recording it belongs to: a second
    // message straight after would replace the first.
    connect(&memory, &PlaceMemory::Restored, this, [this](int second) { restoredSecond_ = second; });
    connect(&transport_, &Transport::RecordingOpened, this, forms::Guarded([this] {
        QString text = FileNameWithoutFolder(transport_.RecordingFile().Text()) + QStringLiteral(", ") +
            SpokenTime(transport_.LengthSeconds());
        // The exchange empties the second as it is read, so a later recording without a remembered
        // place is not announced with this one.
        if (restoredSecond_)
            text += QStringLiteral(", ") + SpokenRestored(*std::exchange(restoredSecond_, std::nullopt));
        forms::Announce(transport_, text);
    }));
    // A step changes what plays without a run's start or end: where it went.
    connect(&transport_, &Transport::SteppedBack, this, forms::Guarded([this](std::int32_t toMs) {
        forms::Announce(transport_, QStringLiteral("back to ") + SpokenTime(toMs / 1000));
    }));
    connect(&transport_, &Transport::SteppedForward, this, forms::Guarded([this](std::int32_t toMs) {
        forms::Announce(transport_, QStringLiteral("forward to ") + SpokenTime(toMs / 1000));
    }));
    connect(&timestamps, &TimestampControls::Copied, this,
            forms::Guarded([this](const QString& stamp) { forms::Announce(transport_, SpokenCopied(stamp)); }));
    connect(&transport_, &Transport::RunStarted, this, forms::Guarded([this] {
        // A flag left from an earlier pause must not make this run's end say "paused".
        pausing_ = false;
        forms::Announce(transport_, QStringLiteral("playing"));
    }));
    // Nothing is said yet: the run is still ending, and sayRunEnd picks the word from this flag.
    connect(&transport_, &Transport::Paused, this, forms::Guarded([this] { pausing_ = true; }));
    connect(&transport_, &Transport::RunEnded, this, forms::Guarded([this](bool atTheEnd) { sayRunEnd(atTheEnd); }));
    // The separator is captured by value, as the constructor's parameter is gone when the speed
    // changes.
    connect(&speed, &PlaybackSpeed::Changed, this, forms::Guarded([this, decimalSeparator](int percent) {
        forms::Announce(transport_, SpokenSpeed(percent, decimalSeparator));
    }));
}

QString SpokenStatus::PositionSpeech() const
{
    if (!transport_.Running())
        return SpokenTime(transport_.StartSecond());
    // Plays count from 1, so a lower number names no play and the time is said alone.
    if (transport_.SoundingPlay() < 1)
        return SpokenTime(transport_.PositionMs() / 1000);
    return SpokenTime(transport_.PositionMs() / 1000) + QStringLiteral(", ") +
        SpokenPlayCount(transport_.SoundingPlay(), transport_.Setting(LoopSetting::Iterations));
}

// The pause is tested first, so it wins even when atTheEnd is true.
void SpokenStatus::sayRunEnd(bool atTheEnd)
{
    if (pausing_)
        forms::Announce(transport_, QStringLiteral("paused"));
    else if (atTheEnd)
        forms::Announce(transport_, QStringLiteral("end of recording"));
    else
        forms::Announce(transport_, QStringLiteral("stopped"));
    pausing_ = false;
}

} // namespace hollisk::ui
