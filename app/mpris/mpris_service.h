#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace hollisk::ui {
class TForm1;
}

namespace hollisk::app::mpris {

class PlayerAdaptor;

// The program on the session bus as a media player (MPRIS 2.2), so that
// media keys, desktop media widgets, playerctl and the remote command line
// reach the main window from any other window.
class MprisService : public QObject {
    Q_OBJECT

public:
    MprisService(ui::TForm1& form, QDBusConnection connection);
    ~MprisService() override;

    // The bus name it holds: the well-known one, or, while another program
    // holds that, one of its own with the process id.
    QString BusName() const { return busName_; }

private:
    friend MprisService* StartMprisService(ui::TForm1&, QDBusConnection);
    bool publish();
    void nameAcquired(const QString& name);
    void announceChanges();

    QDBusConnection connection_;
    PlayerAdaptor* player_ = nullptr;
    QString busName_;
    QVariantMap announced_;
};

// Serves the main window on `connection` (the session bus unless a test
// gives another). Without a bus, or when the bus refuses, returns nullptr
// quietly: the program then simply has no remote control. The service
// belongs to the window and goes with it.
MprisService* StartMprisService(ui::TForm1& form, QDBusConnection connection = QDBusConnection::sessionBus());

} // namespace hollisk::app::mpris
