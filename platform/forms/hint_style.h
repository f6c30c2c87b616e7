#pragma once

#include <QProxyStyle>

namespace hollisk::forms {

// The application's style: the platform's own look with the hint timing and
// the scroll bar behaviour the program's controls rely on.
class HintStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

} // namespace hollisk::forms
