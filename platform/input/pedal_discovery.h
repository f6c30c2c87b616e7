#pragma once

#include "platform/input/pedal_event.h"

#include <QObject>
#include <QString>

class QSocketNotifier;
struct udev;
struct udev_device;
struct udev_monitor;

namespace hollisk::input {

// Finds the known pedals' event devices and hidraw nodes through udev: those
// present when it starts, then each one plugged in while it runs. Where udev
// is not to be had (no sysfs, no netlink) it quietly finds none.
class PedalDiscovery : public QObject {
    Q_OBJECT

public:
    explicit PedalDiscovery(QObject* parent = nullptr);
    ~PedalDiscovery() override;

    // Reports every known pedal present, then watches for more.
    void start();

Q_SIGNALS:
    // A known pedal's event device or hidraw node, with the pedal's name and
    // how it is read.
    void pedalFound(const QString& deviceNode, const QString& name, hollisk::input::PedalProtocol protocol);

private:
    void consider(udev_device* device);
    void receive();

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace hollisk::input
