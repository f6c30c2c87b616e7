#pragma once

#include "platform/forms/system_file_name.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>

namespace hollisk::ui {
class PlaybackSpeed;
class Transport;
} // namespace hollisk::ui

namespace hollisk::app::mpris {

enum class PlaybackStatus { Stopped, Playing, Paused };

// The server side of the desktop's media controls (MPRIS's Player, and its
// root's Raise and Quit), mapped onto the window's transport; the client side
// of the remote command line is SendRemoteAction.
//
// Every action is queued: the caller (a D-Bus call) returns at once, and the
// action runs afterwards from the event queue, exactly as the matching click
// would, so that a run it starts can go on for minutes while the caller has
// long had its answer. Failures go to the one error report.
class PlayerControl : public QObject {
    Q_OBJECT

public:
    PlayerControl(ui::Transport& transport, ui::PlaybackSpeed& speed, QObject* parent = nullptr);

    // Play, unless a run is going or a modal window (a dialog, an error
    // report) takes the input, as a click on Play could not happen then.
    void Play();
    // Ends a run at once; the next Play repeats the segment that was sounding.
    void Pause();
    // Pause during a run, Play otherwise, decided when it runs.
    void PlayPause();
    // A segment back (-1) or forward (+1), as the window's keys go; nothing
    // while no recording is open.
    void Step(int direction);
    // Ticks "Cancel?": the segment sounding finishes, then the run ends.
    void Stop();
    // Opens the recording as a drop of it on the window would.
    void Open(const forms::SystemFileName& path);
    // Brings the main window to the front and activates it.
    void Raise();
    // The main window's close request: during a run the program ends when
    // the run ends.
    void Quit();
    // Moves the start selector to that second, as a drag of it would. A
    // position beyond the recording, or another recording's track, is ignored.
    void SetPosition(const QString& trackId, qint64 positionUs);
    // The same, by an offset from the player's position; before 0 means 0,
    // past the end means the end.
    void Seek(qint64 offsetUs);

    // The window's playback speed as a factor, and a new one for it: the
    // nearest step within the range; 0 pauses; not a number is ignored.
    double Rate() const;
    void SetRate(double rate);

    PlaybackStatus Status() const;
    bool HasRecording() const;
    // The object path that names the open recording, new for each one opened.
    QString TrackId() const;
    // mpris:trackid, xesam:title, xesam:url and mpris:length; empty with no recording.
    QVariantMap Metadata() const;
    qint64 PositionUs() const;

Q_SIGNALS:
    // The status, the recording, the speed, or what can be done may have changed.
    void StateChanged();
    // A play began somewhere else than where the one before it ended.
    void Seeked(qint64 positionUs);

private:
    template <typename Action> void post(Action action);
    void pauseRun();
    void onRecordingChanged();
    void onSegmentPlayRequested(std::int32_t fromMs, std::int32_t toMs);
    void moveStartTo(qint64 positionUs);

    ui::Transport& transport_;
    ui::PlaybackSpeed& speed_;
    bool paused_ = false;
    quint64 recordingNumber_ = 0;
    std::int32_t lastPlayEndMs_ = -1;
};

} // namespace hollisk::app::mpris
