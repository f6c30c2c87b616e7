#include "platform/forms/scroll_bar.h"

#include "platform/forms/accessibility.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/handler_boundary.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>

namespace hollisk::forms {

TScrollBar::TScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent)
{
    setRange(0, 100);
    setSingleStep(1);
    setPageStep(1);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractSlider::actionTriggered, this, Guarded([this](int action) { onAction(action); }));
    connect(this, &QAbstractSlider::sliderReleased, this, Guarded([this] { report(scPosition); }));
    InstallAccessibility();
    connect(this, &QAbstractSlider::valueChanged, this, Guarded([this](int position) {
                if (spokenPosition_ && hasFocus())
                    Announce(*this, spokenPosition_(position));
            }));
}

void TScrollBar::SetPosition(int position) { setValue(position); }

void TScrollBar::SetMin(int min)
{
    if (min > maximum())
        throw EInvalidOperation(QStringLiteral("Scrollbar property out of range"));
    setMinimum(min);
}

void TScrollBar::SetMax(int max)
{
    if (max < minimum())
        throw EInvalidOperation(QStringLiteral("Scrollbar property out of range"));
    setMaximum(max);
}

void TScrollBar::ScrollTo(int position)
{
    setValue(position);
    report(scPosition);
}

void TScrollBar::SetTrackColor(const QColor& color)
{
    trackColor_ = color;
    update();
}

void TScrollBar::onAction(int action)
{
    switch (action) {
    case SliderSingleStepAdd:
        report(scLineDown);
        break;
    case SliderSingleStepSub:
        report(scLineUp);
        break;
    case SliderPageStepAdd:
        report(scPageDown);
        break;
    case SliderPageStepSub:
        report(scPageUp);
        break;
    case SliderToMinimum:
        report(scTop);
        break;
    case SliderToMaximum:
        report(scBottom);
        break;
    case SliderMove:
        report(scTrack);
        break;
    default:
        break;
    }
}

void TScrollBar::report(TScrollCode code)
{
    // The handler's choice of position moves the thumb, which must not be
    // reported as one more action.
    if (reporting_)
        return;
    int position = sliderPosition();
    // Called from the bar's own key and mouse handlers too: a failure stops
    // here, and the thumb stays where the user put it.
    if (OnScroll && !RunGuarded([&] { OnScroll(this, code, position); }))
        return;
    reporting_ = true;
    setSliderPosition(position);
    reporting_ = false;
}

void TScrollBar::keyPressEvent(QKeyEvent* event)
{
    // Left and Up go back, Right and Down forward, one step; the page keys
    // one page; Home and End to the ends.
    SliderAction action = SliderNoAction;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        action = SliderSingleStepSub;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        action = SliderSingleStepAdd;
        break;
    case Qt::Key_PageUp:
        action = SliderPageStepSub;
        break;
    case Qt::Key_PageDown:
        action = SliderPageStepAdd;
        break;
    case Qt::Key_Home:
        action = SliderToMinimum;
        break;
    case Qt::Key_End:
        action = SliderToMaximum;
        break;
    default:
        QScrollBar::keyPressEvent(event);
        return;
    }
    event->accept();
    triggerAction(action);
}

void TScrollBar::mouseReleaseEvent(QMouseEvent* event)
{
    const bool ended = event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton;
    QScrollBar::mouseReleaseEvent(event);
    if (ended)
        report(scEndScroll);
}

void TScrollBar::keyReleaseEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        if (!event->isAutoRepeat())
            report(scEndScroll);
        event->accept();
        return;
    default:
        QScrollBar::keyReleaseEvent(event);
    }
}

void TScrollBar::wheelEvent(QWheelEvent* event)
{
    // The wheel is not one of the bar's actions: leave it to the window.
    event->ignore();
}

void TScrollBar::paintEvent(QPaintEvent* event)
{
    QScrollBar::paintEvent(event);
    if (!trackColor_.isValid())
        return;
    // Colour the track on both sides of the thumb, then draw the thumb again over it.
    QStyleOptionSlider option;
    initStyleOption(&option);
    QPainter painter(this);
    const QRect track = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, this);
    painter.fillRect(track, trackColor_);
    option.subControls = QStyle::SC_ScrollBarSlider;
    style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
}

} // namespace hollisk::forms
