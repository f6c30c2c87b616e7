#include "app/mpris/mpris_service.h"

#include "app/mpris/adaptors.h"
#include "app/mpris/mpris_names.h"
#include "app/mpris/player_control.h"
#include "app/mpris/properties_adaptor.h"
#include "app/place_adaptor.h"
#include "ui/transport.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <utility>

namespace hollisk::app::mpris {

MprisService::MprisService(ui::Transport& transport, ui::PlaybackSpeed& speed, ui::TimestampControls& timestamps,
                           QDBusConnection connection)
    : QObject(&transport), connection_(std::move(connection))
{
    auto* control = new PlayerControl(transport, speed, this);
    new RootAdaptor(this, *control);
    player_ = new PlayerAdaptor(this, *control, connection_);
    new PlaceAdaptor(this, transport, timestamps);
    // Property writes of the wrong type are refused as the caller's mistake.
    new PropertiesAdaptor(this, connection_);
    announced_ = player_->AnnouncedProperties();
    connect(control, &PlayerControl::StateChanged, this, &MprisService::announceChanges);
}

MprisService::~MprisService()
{
    if (!busName_.isEmpty())
        connection_.unregisterService(busName_);
    connection_.unregisterObject(QLatin1String(ObjectPath));
}

bool MprisService::publish()
{
    if (!connection_.registerObject(QLatin1String(ObjectPath), this, QDBusConnection::ExportAdaptors))
        return false;
    // A second program (one window per recording) takes a name of its own,
    // as MPRIS names further instances; the remote command line reaches
    // the first.
    const QString names[] = {
        QLatin1String(ServiceName),
        QStringLiteral("%1.instance%2").arg(QLatin1String(ServiceName)).arg(QCoreApplication::applicationPid()),
    };
    for (const QString& name : names) {
        if (connection_.registerService(name)) {
            busName_ = name;
            return true;
        }
    }
    return false;
}

void MprisService::announceChanges()
{
    // Only what changed is announced; Position never is: clients poll it.
    const QVariantMap now = player_->AnnouncedProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (announced_.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    announced_ = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(QLatin1String(ObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    signal << QLatin1String(PlayerInterface) << changed << QStringList();
    connection_.send(signal);
}

MprisService* StartMprisService(ui::Transport& transport, ui::PlaybackSpeed& speed, ui::TimestampControls& timestamps,
                                QDBusConnection connection)
{
    if (!connection.isConnected())
        return nullptr;
    auto* service = new MprisService(transport, speed, timestamps, std::move(connection));
    if (!service->publish()) {
        delete service;
        return nullptr;
    }
    return service;
}

} // namespace hollisk::app::mpris
