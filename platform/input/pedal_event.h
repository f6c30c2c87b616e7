#pragma once

namespace hollisk::input {

// The three pedals of a transcription foot pedal, as the user's feet find them.
enum class Pedal { Left, Middle, Right };

// One pedal going down or coming up.
struct PedalEvent {
    Pedal pedal = Pedal::Left;
    bool pressed = false;

    friend bool operator==(const PedalEvent&, const PedalEvent&) = default;
};

// How a pedal sends them: as an input device's events (struct input_event),
// or as HID reports read from its hidraw node.
enum class PedalProtocol { InputEvents, HidReports };

} // namespace hollisk::input
