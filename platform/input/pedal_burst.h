#pragma once

#include "platform/input/pedal_event.h"

#include <span>
#include <vector>

namespace hollisk::input {

// What of a burst of pedal events, read at once, is acted on: for each
// pedal, its last event, after the last one of the other kind before it
// where there was one, in the order they came. So a tap read whole is still
// a press and a release, and a pedal only ever pressed keeps its press; but
// a burst of any length, such as a pipe flooded with presses and releases,
// costs at most two events a pedal, and each pedal ends as its last event
// left it.
std::vector<PedalEvent> lastOfEachPedal(std::span<const PedalEvent> burst);

} // namespace hollisk::input
