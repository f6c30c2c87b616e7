#pragma once

#include <QPushButton>

namespace hollisk::forms {

// A push button that a focused Enter presses as well as Space.
class TButton : public QPushButton {
    Q_OBJECT

public:
    explicit TButton(const QString& caption, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace hollisk::forms
