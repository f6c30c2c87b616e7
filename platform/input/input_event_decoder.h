#pragma once

#include "platform/input/pedal_decoder.h"
#include "platform/input/pedal_event.h"

#include <linux/input.h>

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace hollisk::input {

// Turns a stream of Linux input events (struct input_event, as an event
// device or a pipe carries them) into pedal presses and releases: BTN_0,
// BTN_1 and BTN_2 are the left, middle and right pedals. Key repeats, other
// keys and other event types are skipped. A read may end inside a record;
// its bytes wait for the rest.
class InputEventDecoder final : public PedalDecoder {
public:
    std::vector<PedalEvent> feed(std::span<const std::byte> bytes) override;

private:
    std::array<std::byte, sizeof(input_event)> partial_{};
    std::size_t partialSize_ = 0;
};

} // namespace hollisk::input
