#pragma once

#include "platform/input/pedal_event.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace hollisk::input {

// A foot pedal the program finds by itself, by its USB ids.
struct KnownPedal {
    std::uint16_t vendor;
    std::uint16_t product;
    std::string_view name;
    PedalProtocol protocol;
};

// Every pedal the program looks for; the udev rules file names the same.
std::span<const KnownPedal> knownPedals();

// The known pedal with these ids, as sysfs writes them (four hex digits).
std::optional<KnownPedal> findKnownPedal(std::string_view vendorHex, std::string_view productHex);

// The known pedal that is read through this device node, as udev names it
// (its subsystem and its name: eventN under input, hidrawN under hidraw),
// with the ids of the device it belongs to. A known pedal's other nodes,
// such as the VEC pedal's hidraw node, are none.
std::optional<KnownPedal> findKnownPedalNode(std::string_view subsystem, std::string_view name,
                                             std::string_view vendorHex, std::string_view productHex);

} // namespace hollisk::input
