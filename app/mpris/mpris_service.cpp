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
#include <QDBusReply>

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
    // Out of the common name's queue as well, should it be waiting there.
    const QString common = QLatin1String(ServiceName);
    connection_.unregisterService(common);
    if (!busName_.isEmpty() && busName_ != common)
        connection_.unregisterService(busName_);
    connection_.unregisterObject(QLatin1String(ObjectPath));
}

bool MprisService::publish()
{
    if (!connection_.registerObject(QLatin1String(ObjectPath), this, QDBusConnection::ExportAdaptors))
        return false;
    // One window per recording: the first program to ask holds the common
    // name, which the remote command line reaches. A later one waits in the
    // bus's queue for it and serves meanwhile under a name of its own with
    // its process id, as MPRIS names further instances; when the holder
    // goes, the bus hands the common name to the next in the queue.
    QDBusConnectionInterface* bus = connection_.interface();
    const QString common = QLatin1String(ServiceName);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus->registerService(
        common, QDBusConnectionInterface::QueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid())
        return false;
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        busName_ = common;
        return true;
    }
    const QString own = QStringLiteral("%1.instance%2").arg(common).arg(QCoreApplication::applicationPid());
    if (!connection_.registerService(own)) {
        bus->unregisterService(common);
        return false;
    }
    busName_ = own;
    connect(bus, &QDBusConnectionInterface::serviceRegistered, this, &MprisService::nameAcquired);
    return true;
}

void MprisService::nameAcquired(const QString& name)
{
    // Once it holds the common name, its own would show the same player twice.
    if (name != QLatin1String(ServiceName) || busName_ == name)
        return;
    connection_.unregisterService(busName_);
    busName_ = name;
}

void MprisService::announceChanges()
{
    // Only what changed is announced; Position never is: clients poll it.
    const QVariantMap now = player_->AnnouncedProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // A speed change from 1.0 to 1.05 with nothing else altered leaves just Rate in the map.
        if (announced_.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    announced_ = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(QLatin1String(ObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // QtDBus does not send this signal for property changes by itself. The last argument lists
    // properties that changed without their value being sent, so it is empty here.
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
