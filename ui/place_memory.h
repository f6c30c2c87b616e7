#pragma once

#include "ui/place_store.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QAction;

namespace hollisk::ui {

class ListeningSetting;
class PlaybackSpeed;
class SettingsFile;
class Transport;
class WindowMenu;

// Remember Where I Stopped: a checkable item in the window's menu, off
// unless the user turns it on, so that a start and a Load are the usual ones
// until then. While it is on:
// - the three settings, the speed and the listening aids come back at start-up;
// - a recording opened before gets the start selector back where its last
//   run ended (at the start of the segment that sounded last, as a Pause
//   leaves it), and the position text shows that second;
// - each run's end writes where it stopped, and the window's end the
//   settings, so that a crash loses at most the run that was going.
// Turning it off forgets every place and setting it kept.
class PlaceMemory : public QObject {
    Q_OBJECT

public:
    PlaceMemory(Transport& transport, WindowMenu& menu, std::shared_ptr<SettingsFile> settings, PlaybackSpeed& speed,
                ListeningSetting& listening);

    QAction* Action() const { return action_; }
    bool Enabled() const;
    void SetEnabled(bool enabled);

    // Load's last step, once `path` is open and the window set up for it.
    void RecordingOpened(const forms::SystemFileName& path);
    // Keeps the settings as they are, for the next start; the window calls
    // it as it goes.
    void SaveSettings();

    // "Starting at 0:37:12, where you stopped": what a restore tells the user.

Q_SIGNALS:
    // A recording got its place back: the start selector is at `second`.
    void Restored(int second);

private:
    void restoreSettings();
    void rememberWhereTheRunStopped();
    void keepSettings();

    Transport& transport_;
    std::shared_ptr<SettingsFile> settings_;
    PlaceStore store_;
    PlaybackSpeed& speed_;
    ListeningSetting& listening_;
    QAction* action_;
    // The open recording, where it could be identified.
    std::optional<RecordingIdentity> recording_;
    // Start of the segment the run last asked for.
    std::int32_t lastStartMs_ = 0;
    // A Loop Length kept above the field's limit at start-up, and the value
    // the field showed instead: the first recording long enough gets it, if
    // the field still shows that.
    std::optional<std::int32_t> pendingLoopLength_;
    std::int32_t shownLoopLength_ = 0;
};

} // namespace hollisk::ui
