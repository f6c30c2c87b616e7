#include "platform/input/known_pedals.h"

#include <array>
#include <charconv>

namespace hollisk::input {

namespace {

// The VEC/Infinity IN-USB-1, -2 and -3 share their ids; the kernel makes an
// event device of them with the buttons BTN_0, BTN_1 and BTN_2.
constexpr std::array Pedals{
    KnownPedal{0x05f3, 0x00ff, "VEC USB Footpedal"},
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

} // namespace hollisk::input
