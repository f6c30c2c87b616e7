#pragma once

#include "platform/input/hid_report_descriptor.h"
#include "platform/input/pedal_decoder.h"
#include "platform/input/pedal_event.h"

#include <cstdint>

namespace hollisk::input {

// Turns the input reports of a Philips foot control (ACC2310, ACC2320,
// ACC2330), one per hidraw read, into pedal presses and releases. Each report
// gives the state of every pedal, so a pedal changes where a report differs
// from the one before. A report too short to hold the pedals' byte, or with
// a report ID the descriptor declares no input in, is skipped.
class HidReportDecoder final : public PedalDecoder {
public:
    explicit HidReportDecoder(HidReportLayout layout) : layout_(layout) { }

    std::vector<PedalEvent> feed(std::span<const std::byte> report) override;

private:
    HidReportLayout layout_;
    // The three pedals' bits of the last report taken.
    std::uint8_t down_ = 0;
};

} // namespace hollisk::input
