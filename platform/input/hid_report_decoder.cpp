#include "platform/input/hid_report_decoder.h"

#include <array>
#include <utility>

namespace hollisk::input {

namespace {

// The layout is as the WebHID library GoogleChromeLabs/dictation_support
// documents it (src/foot_control_device.ts): the report's first byte after
// any report ID is a bitmask of the pedals down, bit 0 rewind, bit 1 play,
// bit 2 forward, and bit 3 the ACC2330's fourth pedal, which is not used
// here. By function, rewind is the left pedal (a segment back), play the
// middle one (hold to play) and forward the right one.
constexpr std::array<std::pair<std::uint8_t, Pedal>, 3> PedalBits{{
    {0x1, Pedal::Left},
    {0x2, Pedal::Middle},
    {0x4, Pedal::Right},
}};
constexpr std::uint8_t PedalsMask = 0x7;

} // namespace

std::vector<PedalEvent> HidReportDecoder::feed(std::span<const std::byte> report)
{
    if (layout_.numbered) {
        if (report.empty() || !layout_.inputReportIds.test(static_cast<std::uint8_t>(report.front())))
            return {};
        report = report.subspan(1);
    }
    if (report.empty())
        return {};
    const auto down = static_cast<std::uint8_t>(static_cast<std::uint8_t>(report.front()) & PedalsMask);
    const std::uint8_t changed = down ^ down_;
    down_ = down;
    // Releases first: a foot moved from one pedal to another in one report
    // ends what the first one did before the second one starts.
    std::vector<PedalEvent> events;
    for (const bool pressed : {false, true}) {
        for (const auto& [bit, pedal] : PedalBits) {
            if ((changed & bit) != 0 && ((down & bit) != 0) == pressed)
                events.push_back({pedal, pressed});
        }
    }
    return events;
}

} // namespace hollisk::input
