#include "platform/input/pedal_discovery.h"

#include "platform/input/known_pedals.h"

#include <QSocketNotifier>

#include <libudev.h>

#include <cstring>
#include <optional>
#include <string_view>

namespace hollisk::input {

namespace {
constexpr char Subsystem[] = "input";

std::string_view attribute(udev_device* device, const char* name)
{
    const char* value = udev_device_get_sysattr_value(device, name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}
} // namespace

PedalDiscovery::PedalDiscovery(QObject* parent) : QObject(parent), udev_(udev_new()) { }

PedalDiscovery::~PedalDiscovery()
{
    if (monitor_ != nullptr)
        udev_monitor_unref(monitor_);
    if (udev_ != nullptr)
        udev_unref(udev_);
}

void PedalDiscovery::start()
{
    if (udev_ == nullptr)
        return;
    // The monitor first, so that a pedal plugged in during the enumeration
    // is not missed; one seen twice is opened once.
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ != nullptr &&
        (udev_monitor_filter_add_match_subsystem_devtype(monitor_, Subsystem, nullptr) < 0 ||
         udev_monitor_enable_receiving(monitor_) < 0)) {
        udev_monitor_unref(monitor_);
        monitor_ = nullptr;
    }
    if (monitor_ != nullptr) {
        notifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &PedalDiscovery::receive);
    }

    udev_enumerate* enumerate = udev_enumerate_new(udev_);
    if (enumerate == nullptr)
        return;
    udev_enumerate_add_match_subsystem(enumerate, Subsystem);
    udev_enumerate_scan_devices(enumerate);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
    {
        if (udev_device* device = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry))) {
            consider(device);
            udev_device_unref(device);
        }
    }
    udev_enumerate_unref(enumerate);
}

void PedalDiscovery::receive()
{
    udev_device* device = udev_monitor_receive_device(monitor_);
    if (device == nullptr)
        return;
    const char* action = udev_device_get_action(device);
    if (action != nullptr && std::strcmp(action, "add") == 0)
        consider(device);
    udev_device_unref(device);
}

void PedalDiscovery::consider(udev_device* device)
{
    // The event node, eventN, under the input device that carries the ids.
    const char* node = udev_device_get_devnode(device);
    const char* name = udev_device_get_sysname(device);
    if (node == nullptr || name == nullptr || std::strncmp(name, "event", 5) != 0)
        return;
    udev_device* input = udev_device_get_parent_with_subsystem_devtype(device, Subsystem, nullptr);
    if (input == nullptr)
        return;
    const std::optional<KnownPedal> pedal =
        findKnownPedal(attribute(input, "id/vendor"), attribute(input, "id/product"));
    if (!pedal)
        return;
    Q_EMIT pedalFound(QString::fromLocal8Bit(node),
                      QString::fromUtf8(pedal->name.data(), static_cast<qsizetype>(pedal->name.size())));
}

} // namespace hollisk::input
