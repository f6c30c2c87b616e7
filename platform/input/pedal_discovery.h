#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;
struct udev;
struct udev_device;
struct udev_monitor;

namespace hollisk::input {

// Finds the known pedals' event devices through udev: those present when it
// starts, then each one plugged in while it runs. Where udev is not to be
// had (no sysfs, no netlink) it quietly finds none.
class PedalDiscovery : public QObject {
    Q_OBJECT

public:
    explicit PedalDiscovery(QObject* parent = nullptr);
    ~PedalDiscovery() override;

    // Reports every known pedal present, then watches for more.
    void start();

Q_SIGNALS:
    // A known pedal's event device, with the pedal's name.
    void pedalFound(const QString& deviceNode, const QString& name);

private:
    void consider(udev_device* device);
    void receive();

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace hollisk::input
