#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace hollisk::ui {
class PlaybackSpeed;
class TimestampControls;
class Transport;
} // namespace hollisk::ui

namespace hollisk::app::mpris {

class PlayerAdaptor;

// The program on the session bus as a media player (MPRIS 2.2), so that
// media keys, desktop media widgets, playerctl and the remote command line
// reach the window's transport from any other window.
class MprisService : public QObject {
    Q_OBJECT

public:
    MprisService(ui::Transport& transport, ui::PlaybackSpeed& speed, ui::TimestampControls& timestamps,
                 QDBusConnection connection);
    ~MprisService() override;

    // The bus name it holds: the well-known one, or, while another program
    // holds that, one of its own with the process id.
    QString BusName() const { return busName_; }

private:
    friend MprisService* StartMprisService(ui::Transport&, ui::PlaybackSpeed&, ui::TimestampControls&, QDBusConnection);
    bool publish();
    void nameAcquired(const QString& name);
    void announceChanges();

    QDBusConnection connection_;
    PlayerAdaptor* player_ = nullptr;
    QString busName_;
    QVariantMap announced_;
};

// Serves the window's transport, its speed and its timestamps on `connection` (the session bus unless a test
// gives another). Without a bus, or when the bus refuses, returns nullptr
// quietly: the program then simply has no remote control. The service
// belongs to the window and goes with it.
MprisService* StartMprisService(ui::Transport& transport, ui::PlaybackSpeed& speed, ui::TimestampControls& timestamps,
                                QDBusConnection connection = QDBusConnection::sessionBus());

} // namespace hollisk::app::mpris
