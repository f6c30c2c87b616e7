#pragma once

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
};

// Every pedal the program looks for; the udev rules file names the same.
std::span<const KnownPedal> knownPedals();

// The known pedal with these ids, as sysfs writes them (four hex digits).
std::optional<KnownPedal> findKnownPedal(std::string_view vendorHex, std::string_view productHex);

} // namespace hollisk::input
