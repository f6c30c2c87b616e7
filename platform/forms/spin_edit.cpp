/*
 * Keeps its number as the line edit's text, parsed anew at each read. The buttons and the Up and
 * Down keys lead to stepBy(), which reads through Value(), adds the step and writes through
 * SetValue(), where Limited() applies the range. Typed characters are filtered one at a time by
 * keyPressEvent(), and the number they form is not limited until focusOutEvent().
 */
#include "platform/forms/spin_edit.h"

#include "platform/forms/accessibility.h"
#include "platform/forms/system_beep.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

#include <algorithm>
#include <limits>

namespace hollisk::forms {

TSpinEdit::TSpinEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
    InstallAccessibility();
    setButtonSymbols(UpDownArrows);
    setAccelerated(false);
    setKeyboardTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    lineEdit()->setText(QStringLiteral("0"));
}

std::optional<std::int32_t> TSpinEdit::ParseWholeNumber(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == n)
        return std::nullopt;
    std::int64_t magnitude = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - u'0');
        // One past the maximum gets through here because -2147483648 needs the magnitude
        // 2147483648; without a minus the test after the loop refuses it. Testing at each digit
        // also keeps a long run of digits from overflowing 64 bits.
        if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::int32_t TSpinEdit::Value() const { return ParseWholeNumber(text()).value_or(minValue_); }

std::int32_t TSpinEdit::Limited(std::int64_t value) const
{
    if (minValue_ != maxValue_) {
        if (value < minValue_)
            return minValue_;
        if (value > maxValue_)
            return maxValue_;
    }
    // Without limits a step past the 32-bit range stops at its end.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

void TSpinEdit::SetValue(std::int64_t value) { lineEdit()->setText(QString::number(Limited(value))); }

// Summed in 64 bits: a step up from 2147483647 gives 2147483648, which Limited() then brings back.
void TSpinEdit::stepBy(int steps) { SetValue(std::int64_t{Value()} + std::int64_t{steps} * increment_); }

QValidator::State TSpinEdit::validate(QString&, int&) const
{
    // Typed keys are filtered in keyPressEvent; pasted text is taken as it is.
    return QValidator::Acceptable;
}

void TSpinEdit::fixup(QString&) const { }

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const { return StepUpEnabled | StepDownEnabled; }

bool TSpinEdit::isAcceptedCharacter(QChar c) const
{
    if (c.isDigit() && c.unicode() <= u'9')
        return true;
    return c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLocale().decimalPoint().front();
}

void TSpinEdit::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The base class never sees the key, and accepting it keeps it from a parent, such as a
        // dialog with a default button.
        SystemBeep();
        event->accept();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Only single steps: paging is not a field's business.
        event->accept();
        return;
    default:
        break;
    }
    const QString text = event->text();
    // Backspace (8) and Delete (127) may carry text too, and must reach the base class as the
    // arrow keys do.
    const bool printable = !text.isEmpty() && text.front().unicode() >= 32 && text.front().unicode() != 127;
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (printable && !shortcut && !isAcceptedCharacter(text.front())) {
        SystemBeep();
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void TSpinEdit::focusOutEvent(QFocusEvent* event)
{
    // Written only when out of range, so "007" within limits 0 and 10 stays as typed. The base
    // class emits editingFinished, so limiting first lets its listeners read the final number.
    const std::int32_t value = Value();
    if (Limited(value) != value)
        SetValue(value);
    QAbstractSpinBox::focusOutEvent(event);
}

// Ignored, so the wheel goes on to scroll the parent and leaves the number alone.
void TSpinEdit::wheelEvent(QWheelEvent* event) { event->ignore(); }

} // namespace hollisk::forms
