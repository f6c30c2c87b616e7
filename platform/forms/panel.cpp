/*
 * Paints a two-pixel frame as two nested one-pixel shade panels, the second inset by one so that
 * the first stays visible.
 */
#include "platform/forms/panel.h"

#include <QPainter>
#include <qdrawutil.h>

namespace hollisk::forms {

TPanel::TPanel(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect outer = rect();
    qDrawShadePanel(&painter, outer, palette(), /*sunken=*/true, 1);
    qDrawShadePanel(&painter, outer.adjusted(1, 1, -1, -1), palette(), /*sunken=*/false, 1);
}

} // namespace hollisk::forms
