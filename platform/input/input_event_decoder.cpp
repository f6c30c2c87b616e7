/*
 * Cuts a byte stream into input_event records and keeps those that press or release one of three
 * buttons. feed() gathers bytes in partial_, which lasts between calls, so one decoder must serve
 * one stream, with its bytes in order.
 */
#include "platform/input/input_event_decoder.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace hollisk::input {

namespace {

std::optional<PedalEvent> pedalEventOf(const input_event& event)
{
    // 0 is a release, 1 a press; 2, the key held, is neither.
    if (event.type != EV_KEY || (event.value != 0 && event.value != 1))
        return std::nullopt;
    const bool pressed = event.value == 1;
    switch (event.code) {
    case BTN_0:
        return PedalEvent{Pedal::Left, pressed};
    case BTN_1:
        return PedalEvent{Pedal::Middle, pressed};
    case BTN_2:
        return PedalEvent{Pedal::Right, pressed};
    default:
        return std::nullopt;
    }
}

} // namespace

std::vector<PedalEvent> InputEventDecoder::feed(std::span<const std::byte> bytes)
{
    std::vector<PedalEvent> events;
    while (!bytes.empty()) {
        // With 24-byte records, a read of 30 bytes completes one record and leaves 6 waiting; the
        // next read's first 18 complete the second.
        const std::size_t taken = std::min(bytes.size(), partial_.size() - partialSize_);
        std::memcpy(partial_.data() + partialSize_, bytes.data(), taken);
        partialSize_ += taken;
        bytes = bytes.subspan(taken);
        if (partialSize_ < partial_.size())
            break;
        partialSize_ = 0;
        input_event event{};
        // Copied out because a byte array need not be aligned for an input_event.
        std::memcpy(&event, partial_.data(), sizeof event);
        if (const std::optional<PedalEvent> pedal = pedalEventOf(event))
            events.push_back(*pedal);
    }
    return events;
}

} // namespace hollisk::input
