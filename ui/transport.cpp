/*
 * Starts a run as a click on Play would, unless a modal window is open.
 */
#include "ui/transport.h"

#include <QApplication>

namespace hollisk::ui {

bool Transport::TakesClicks() { return QApplication::activeModalWidget() == nullptr; }

void Transport::PlayAsAClickWould()
{
    if (TakesClicks())
        ClickPlay();
}

} // namespace hollisk::ui
