/*
 * Turns pedal presses and releases into calls on the transport. The side pedals step on the press
 * alone, while the middle one goes through middleDown, which queues a play, and pauseTaken, which
 * drops a queued play or pauses the run. The two share taken_, which lets a later pause act, and
 * playQueued_, which the queued call checks before it plays.
 */
#include "ui/pedal_actions.h"

#include "platform/forms/handler_boundary.h"
#include "ui/settings_file.h"
#include "ui/transport.h"

#include <utility>

namespace hollisk::ui {

namespace {
const QString ModeKey = QStringLiteral("Pedals/MiddlePedal");
const QString ToggleValue = QStringLiteral("toggle");
const QString HoldValue = QStringLiteral("hold");
} // namespace

// A stored mode other than "toggle", or none at all, gives HoldToPlay.
PedalActions::PedalActions(Transport& transport, std::shared_ptr<SettingsFile> settings)
    : QObject(&transport),
      transport_(transport),
      settings_(std::move(settings)),
      mode_(settings_->Value(ModeKey).toString() == ToggleValue ? MiddlePedalMode::PressToToggle
                                                                : MiddlePedalMode::HoldToPlay)
{
}

void PedalActions::SetMode(MiddlePedalMode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    // With both flags cleared, a play still queued returns without starting, and a release after
    // the change no longer pauses a run that is going.
    taken_ = false;
    playQueued_ = false;
    settings_->SetValue(ModeKey, mode == MiddlePedalMode::PressToToggle ? ToggleValue : HoldValue);
    settings_->Save();
    Q_EMIT ModeChanged(mode);
}

void PedalActions::Press(input::Pedal pedal, bool pressed)
{
    switch (pedal) {
    case input::Pedal::Left:
    case input::Pedal::Right:
        if (pressed)
            transport_.StepSegment(pedal == input::Pedal::Left ? -1 : 1);
        return;
    case input::Pedal::Middle:
        if (mode_ == MiddlePedalMode::HoldToPlay) {
            pressed ? middleDown() : pauseTaken();
        } else if (pressed && (transport_.Running() || playQueued_)) {
            // This press may meet a run the pedal did not start; pauseTaken does nothing unless
            // taken_ is set.
            taken_ = true;
            pauseTaken();
        } else if (pressed) {
            middleDown();
        }
        return;
    }
}

void PedalActions::middleDown()
{
    taken_ = true;
    if (transport_.Running() || playQueued_)
        return;
    playQueued_ = true;
    QMetaObject::invokeMethod(this, forms::Guarded([this] {
                                  // Clearing the flag here makes a second queued call harmless:
                                  // press, release, press before the event loop runs queues two
                                  // calls, of which the first plays and the second finds false.
                                  if (!std::exchange(playQueued_, false) || !Transport::TakesClicks())
                                      return;
                                  Q_EMIT MiddlePedalPlayed();
                                  transport_.PlayAsAClickWould();
                              }),
                              Qt::QueuedConnection);
}

void PedalActions::pauseTaken()
{
    // Cleared ahead of the Running check, because a play that is only queued is not running yet.
    playQueued_ = false;
    if (!std::exchange(taken_, false) || !transport_.Running())
        return;
    transport_.Pause();
    Q_EMIT MiddlePedalPaused();
}

} // namespace hollisk::ui
