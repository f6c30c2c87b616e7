#pragma once

#include <functional>

namespace hollisk::forms {

// The system's default beep, used where a control refuses a key.
void SystemBeep();

// Replaces the beep, so tests can count refusals; an empty handler restores it.
void SetSystemBeepHandler(std::function<void()> handler);

} // namespace hollisk::forms
