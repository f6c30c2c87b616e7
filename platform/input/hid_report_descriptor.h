#pragma once

#include <bitset>
#include <cstddef>
#include <span>

namespace hollisk::input {

// What a HID device's report descriptor says about the input reports that
// its hidraw node gives.
struct HidReportLayout {
    // Whether the descriptor has Report ID items. Then every report the
    // device sends, and so every hidraw read, begins with its report ID.
    bool numbered = false;
    // Where numbered: the IDs of the reports it declares input in.
    std::bitset<256> inputReportIds;
};

// Reads the items of a report descriptor (as HIDIOCGRDESC gives it). A
// descriptor cut inside an item is read up to that item.
HidReportLayout hidReportLayoutOf(std::span<const std::byte> descriptor);

} // namespace hollisk::input
