#pragma once

#include <QFont>
#include <QWidget>

namespace hollisk::forms {

// Base of the program's windows. Layouts are designed at 96 dpi; where the
// screen's font scale differs, every place, size and font is scaled in
// proportion.
class TForm : public QWidget {
    Q_OBJECT

public:
    explicit TForm(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    double ScaleFactor() const { return scale_; }
    int Scaled(int designPixels) const;
    // Places a control at its design rectangle.
    void Place(QWidget* control, int left, int top, int width, int height) const;
    // A font of the given family and character height in design pixels.
    QFont DesignFont(const QString& family, int pixelHeight, bool bold = false) const;

private:
    double scale_;
};

} // namespace hollisk::forms
