#pragma once

#include "platform/input/pedal_event.h"

#include <cstddef>
#include <span>
#include <vector>

namespace hollisk::input {

// Turns what one read of a pedal's device gives into pedal presses and
// releases; the reader knows nothing of how a pedal sends them.
class PedalDecoder {
public:
    virtual ~PedalDecoder() = default;
    virtual std::vector<PedalEvent> feed(std::span<const std::byte> bytes) = 0;
};

} // namespace hollisk::input
