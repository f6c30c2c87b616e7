#include "platform/forms/hint_style.h"

namespace hollisk::forms {

namespace {
// A hint shows after the mouse has rested this long on its control.
constexpr int HintPauseMs = 500;
// While a hint shows, and this long after, moving onto another control with
// a hint shows that one at once.
constexpr int HintShortPauseMs = 2500;
} // namespace

int HintStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const
{
    switch (hint) {
    case SH_ToolTip_WakeUpDelay:
        return HintPauseMs;
    case SH_ToolTip_FallAsleepDelay:
        return HintShortPauseMs;
    case SH_ScrollBar_LeftClickAbsolutePosition:
        // A click beside the thumb pages by one step; it never jumps.
        return 0;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

} // namespace hollisk::forms
