#pragma once

#include <QLabel>

namespace hollisk::forms {

// A text that sizes itself to its text, keeping its left edge, and shows the
// text exactly as set ("&" included).
class TLabel : public QLabel {
    Q_OBJECT

public:
    explicit TLabel(const QString& caption, QWidget* parent = nullptr);

    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);
};

} // namespace hollisk::forms
