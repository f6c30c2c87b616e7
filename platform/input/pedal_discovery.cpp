/*
 * Finds known pedals through libudev, both those already plugged in and those added later. start()
 * sets up the monitor and then enumerates the present devices; later additions arrive through the
 * socket notifier in receive(). Both paths hand each device to consider(), which emits pedalFound
 * for a match. The enumeration emits from within start(), so listeners must be connected before it
 * is called.
 */
#include "platform/input/pedal_discovery.h"

#include "platform/input/known_pedals.h"

#include <QSocketNotifier>

#include <libudev.h>

#include <cstring>
#include <optional>
#include <string_view>

namespace hollisk::input {

namespace {
// Event devices, and the hidraw nodes of pedals read as HID reports.
constexpr const char* Subsystems[] = {"input", "hidraw"};

// The view points into memory the device owns, so it must not be kept past the device's last
// unref. A missing attribute gives an empty view, which matches no pedal's id.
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
    if (monitor_ != nullptr) {
        // The filters are set before receiving is enabled, so no event of another subsystem gets
        // queued. If either step fails the monitor is dropped, and the enumeration below still
        // finds the pedals already plugged in.
        bool filtered = true;
        for (const char* subsystem : Subsystems)
            filtered = filtered && udev_monitor_filter_add_match_subsystem_devtype(monitor_, subsystem, nullptr) >= 0;
        if (!filtered || udev_monitor_enable_receiving(monitor_) < 0) {
            udev_monitor_unref(monitor_);
            monitor_ = nullptr;
        }
    }
    if (monitor_ != nullptr) {
        notifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &PedalDiscovery::receive);
    }

    udev_enumerate* enumerate = udev_enumerate_new(udev_);
    if (enumerate == nullptr)
        return;
    for (const char* subsystem : Subsystems)
        udev_enumerate_add_match_subsystem(enumerate, subsystem);
    udev_enumerate_scan_devices(enumerate);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
    {
        // A device may be gone again since the scan, which gives null here. The entry's name
        // belongs to the enumeration, which is therefore released only after the loop.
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
    // Other actions, such as "remove" and "change", are dropped, but their device must still be
    // released below.
    if (action != nullptr && std::strcmp(action, "add") == 0)
        consider(device);
    udev_device_unref(device);
}

void PedalDiscovery::consider(udev_device* device)
{
    const char* node = udev_device_get_devnode(device);
    const char* subsystem = udev_device_get_subsystem(device);
    const char* name = udev_device_get_sysname(device);
    // An input device such as input5 has no device node and ends here; its event node comes as a
    // device of its own.
    if (node == nullptr || subsystem == nullptr || name == nullptr)
        return;
    // An event node's ids are on the input device above it; a hidraw node's
    // on the USB device, where the udev rules find them too.
    const bool hidraw = std::strcmp(subsystem, "hidraw") == 0;
    // The parent is owned by the device it was asked of, so it gets no unref of its own.
    udev_device* identified = hidraw ? udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device")
                                     : udev_device_get_parent_with_subsystem_devtype(device, "input", nullptr);
    if (identified == nullptr)
        return;
    const std::optional<KnownPedal> pedal =
        findKnownPedalNode(subsystem, name, attribute(identified, hidraw ? "idVendor" : "id/vendor"),
                           attribute(identified, hidraw ? "idProduct" : "id/product"));
    if (!pedal)
        return;
    // Both strings are copied into QStrings, as the node's path lasts only as long as the device,
    // which the caller releases next.
    Q_EMIT pedalFound(QString::fromLocal8Bit(node),
                      QString::fromUtf8(pedal->name.data(), static_cast<qsizetype>(pedal->name.size())),
                      pedal->protocol);
}

} // namespace hollisk::input
