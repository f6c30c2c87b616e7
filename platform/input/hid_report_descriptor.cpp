#include "platform/input/hid_report_descriptor.h"

#include <cstdint>
#include <vector>

namespace hollisk::input {

namespace {

// An item's prefix byte: its tag, its type and its data's size (0, 1, 2, or
// 3 for 4 bytes). A prefix of 0xfe starts a long item, whose data size and
// tag follow in two bytes.
constexpr std::uint8_t LongItem = 0xfe;
enum ItemType : std::uint8_t { Main = 0, Global = 1 };
enum MainTag : std::uint8_t { Input = 0x8 };
enum GlobalTag : std::uint8_t { ReportId = 0x8, Push = 0xa, Pop = 0xb };

} // namespace

HidReportLayout hidReportLayoutOf(std::span<const std::byte> descriptor)
{
    HidReportLayout layout;
    // The report ID is part of the global state, which Push saves and Pop
    // restores; 0 before any Report ID item, and for one out of range.
    unsigned reportId = 0;
    std::vector<unsigned> pushed;
    std::size_t at = 0;
    while (at < descriptor.size()) {
        const auto prefix = static_cast<std::uint8_t>(descriptor[at]);
        if (prefix == LongItem) {
            if (at + 1 >= descriptor.size())
                break;
            at += 3 + std::size_t{static_cast<std::uint8_t>(descriptor[at + 1])};
            continue;
        }
        const std::size_t size = (prefix & 0x3) == 3 ? 4 : prefix & 0x3;
        if (at + 1 + size > descriptor.size())
            break;
        std::uint32_t data = 0;
        for (std::size_t i = 0; i < size; ++i)
            data |= std::uint32_t{static_cast<std::uint8_t>(descriptor[at + 1 + i])} << (8 * i);
        const auto type = static_cast<std::uint8_t>((prefix >> 2) & 0x3);
        const auto tag = static_cast<std::uint8_t>(prefix >> 4);
        if (type == Global && tag == ReportId) {
            layout.numbered = true;
            reportId = data < layout.inputReportIds.size() ? data : 0;
        } else if (type == Global && tag == Push) {
            pushed.push_back(reportId);
        } else if (type == Global && tag == Pop && !pushed.empty()) {
            reportId = pushed.back();
            pushed.pop_back();
        } else if (type == Main && tag == Input && reportId != 0) {
            layout.inputReportIds.set(reportId);
        }
        at += 1 + size;
    }
    return layout;
}

} // namespace hollisk::input
