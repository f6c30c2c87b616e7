#include "platform/input/known_pedals.h"

#include <array>
#include <charconv>

namespace hollisk::input {

namespace {

// The VEC/Infinity IN-USB-1, -2 and -3 share their ids; the kernel makes an
// event device of them with the buttons BTN_0, BTN_1 and BTN_2. The Philips
// foot controls report on a vendor page, read through hidraw (the ids as
// GoogleChromeLabs/dictation_support gives them, src/foot_control_device.ts).
constexpr std::array Pedals{
    KnownPedal{0x05f3, 0x00ff, "VEC USB Footpedal", PedalProtocol::InputEvents},
    KnownPedal{0x0911, 0x1844, "Philips ACC2310/ACC2320 Foot Control", PedalProtocol::HidReports},
    KnownPedal{0x0911, 0x091a, "Philips ACC2330 Foot Control", PedalProtocol::HidReports},
};

std::optional<std::uint16_t> parseId(std::string_view hex)
{
    std::uint16_t value = 0;
    const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
    if (hex.empty() || error != std::errc() || end != hex.data() + hex.size())
        return std::nullopt;
    return value;
}

} // namespace

std::span<const KnownPedal> knownPedals() { return Pedals; }

std::optional<KnownPedal> findKnownPedal(std::string_view vendorHex, std::string_view productHex)
{
    const std::optional<std::uint16_t> vendor = parseId(vendorHex);
    const std::optional<std::uint16_t> product = parseId(productHex);
    if (!vendor || !product)
        return std::nullopt;
    for (const KnownPedal& pedal : Pedals) {
        if (pedal.vendor == *vendor && pedal.product == *product)
            return pedal;
    }
    return std::nullopt;
}

std::optional<KnownPedal> findKnownPedalNode(std::string_view subsystem, std::string_view name,
                                             std::string_view vendorHex, std::string_view productHex)
{
    std::optional<PedalProtocol> protocol;
    if (subsystem == "input" && name.starts_with("event"))
        protocol = PedalProtocol::InputEvents;
    else if (subsystem == "hidraw" && name.starts_with("hidraw"))
        protocol = PedalProtocol::HidReports;
    std::optional<KnownPedal> pedal = findKnownPedal(vendorHex, productHex);
    if (!protocol || !pedal || pedal->protocol != *protocol)
        return std::nullopt;
    return pedal;
}

} // namespace hollisk::input
