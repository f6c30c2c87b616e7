/*
 * Converts layout measures designed at 96 dpi to screen pixels, by one factor the constructor
 * takes from the primary screen.
 */
#include "platform/forms/form.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace hollisk::forms {

namespace {
constexpr double DesignDotsPerInch = 96.0;

double screenScale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1.0;
    const double dpi = screen->logicalDotsPerInch();
    return dpi > 0 ? dpi / DesignDotsPerInch : 1.0;
}
} // namespace

TForm::TForm(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), scale_(screenScale()) { }

// At 120 dpi the scale is 1.25: 10 gives 12.5, rounded to 13.
int TForm::Scaled(int designPixels) const { return static_cast<int>(std::lround(designPixels * scale_)); }

void TForm::Place(QWidget* control, int left, int top, int width, int height) const
{
    // Position and size round separately, so edges that touch in the design can end up a pixel
    // apart.
    control->setGeometry(Scaled(left), Scaled(top), Scaled(width), Scaled(height));
}

QFont TForm::DesignFont(const QString& family, int pixelHeight, bool bold) const
{
    QFont font(family);
    // In pixels, since Qt would scale a point size by the dpi again.
    font.setPixelSize(Scaled(pixelHeight));
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferDefault);
    return font;
}

} // namespace hollisk::forms
