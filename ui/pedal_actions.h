#pragma once

#include "platform/input/pedal_event.h"

#include <QObject>

#include <memory>

namespace hollisk::ui {

class SettingsFile;
class Transport;

// What the middle pedal does.
enum class MiddlePedalMode {
    HoldToPlay, // plays while it is held down, pauses when it comes up
    PressToToggle, // a press plays, the next press pauses
};

// The pedals mapped onto the window's transport: left a segment back, right a
// segment forward, middle plays while held (or toggles, as chosen). The
// middle pedal's mode is kept in the settings file, under "Pedals", for the
// next start.
//
// A play is queued and starts from the event queue, as a click on Play
// would, since a run goes on until it ends. A pause is not: a release that
// comes before the queued play has started cancels it, and one that comes
// later pauses the run at once.
class PedalActions : public QObject {
    Q_OBJECT

public:
    PedalActions(Transport& transport, std::shared_ptr<SettingsFile> settings);

    void Press(input::Pedal pedal, bool pressed);

    MiddlePedalMode Mode() const { return mode_; }
    void SetMode(MiddlePedalMode mode);

Q_SIGNALS:
    // The middle pedal began playing (a hold, or a press in toggle mode), or
    // paused what it played (its release, or the next press).
    void MiddlePedalPlayed();
    void MiddlePedalPaused();
    void ModeChanged(MiddlePedalMode mode);

private:
    void middleDown();
    void pauseTaken();

    Transport& transport_;
    std::shared_ptr<SettingsFile> settings_;
    MiddlePedalMode mode_;
    // The middle pedal has taken the run, its own or one going at its press:
    // the release (or the next press) pauses it.
    bool taken_ = false;
    // A play is queued and has not started.
    bool playQueued_ = false;
};

} // namespace hollisk::ui
