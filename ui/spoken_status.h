#pragma once

#include <QChar>
#include <QObject>

#include <optional>

class QAction;

namespace hollisk::ui {

class PlaceMemory;
class PlaybackSpeed;
class TimestampControls;
class Transport;
class WindowMenu;

// What a screen reader hears of the window beyond the control with the
// focus, each once and briefly, so that nothing talks over the recording:
// the recording and its length when one loads; "playing" when a run starts
// and "paused", "stopped" or "end of recording" when it ends; the speed
// after each change; a segment back or forward, a timestamp copied and a
// remembered place restored;
// and, on request, where playback is (Say Position,
// Ctrl+P, also in the window's menu): the position and the segment's play
// among its count during a run, else the start selector's time.
class SpokenStatus : public QObject {
    Q_OBJECT

public:
    SpokenStatus(Transport& transport, WindowMenu& menu, PlaybackSpeed& speed, PlaceMemory& memory,
                 TimestampControls& timestamps, QChar decimalSeparator);

    QAction* SayPositionAction() const { return sayPosition_; }
    // What Say Position says now.
    QString PositionSpeech() const;

private:
    void sayRunEnd(bool atTheEnd);

    Transport& transport_;
    QAction* sayPosition_;
    bool pausing_ = false;
    // Where the recording being opened got its remembered place back.
    std::optional<int> restoredSecond_;
};

} // namespace hollisk::ui
