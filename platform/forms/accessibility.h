#pragma once

#include <QAccessible>

#include <functional>

namespace hollisk::forms {

// What a screen reader learns of the forms layer's own controls: a label
// that paints its own text reads as an ordinary label, and a settings field
// is named by the label that captions it (its FocusControl), as Qt names a
// field by its buddy label. Installed by the first such control made.
void InstallAccessibility();

// Whether a screen reader, or any other assistive technology, is listening.
// Nothing is sent to one, and nothing prepared for one, while none is.
bool ScreenReaderListening();

// Hands the event to the screen reader, if one is listening.
void NotifyScreenReader(QAccessibleEvent& event);

// Stands in for a screen reader, so tests can see what one would be told;
// while it is set, one counts as listening. Empty restores the real one.
using ScreenReaderSink = std::function<void(QAccessibleEvent& event)>;
void SetScreenReaderSink(ScreenReaderSink sink);

} // namespace hollisk::forms
