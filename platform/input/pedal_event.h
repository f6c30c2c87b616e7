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

} // namespace hollisk::input
