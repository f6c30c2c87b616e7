#pragma once

#include <QAccessible>

#include <functional>

class QWidget;

namespace hollisk::forms {

// What a screen reader learns of the forms layer's own controls: a label
// that paints its own text reads as an ordinary label, and a settings field
// is named by the label that captions it (its FocusControl), as Qt names a
// field by its buddy label; a scroll bar may say its position in words; a
// menu's items carry their shortcuts in the form screen readers read with
// them. Installed by the first such control made, or by a call.
void InstallAccessibility();

// Whether a screen reader, or any other assistive technology, is listening.
// Nothing is sent to one, and nothing prepared for one, while none is.
bool ScreenReaderListening();

// Hands the event to the screen reader, if one is listening.
void NotifyScreenReader(QAccessibleEvent& event);

// Has a screen reader say the text once, briefly, wherever the focus is:
// for what the user asked for or caused that no focused control shows ("speed
// 0.95", "copied 00:12:34", an error of a field). Each window says it through
// a notification in a status bar of its own, which is never shown and never
// takes the focus; a screen reader speaks a new notification when it appears,
// and in a status bar without naming its kind. A text said before the screen
// reader took the one before replaces it. Nothing happens while no screen
// reader listens, or for an empty text.
void Announce(const QWidget& widget, const QString& text);

// Stands in for a screen reader, so tests can see what one would be told;
// while it is set, one counts as listening. Empty restores the real one.
using ScreenReaderSink = std::function<void(QAccessibleEvent& event)>;
void SetScreenReaderSink(ScreenReaderSink sink);

} // namespace hollisk::forms
