#pragma once

#include <QWidget>

namespace hollisk::forms {

// A plain area framed by a lowered outer bevel and a raised inner one, one
// pixel each, in the colour of its parent.
class TPanel : public QWidget {
    Q_OBJECT

public:
    explicit TPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace hollisk::forms
