/*
 * Hands the D-Bus calls of the place interface straight to the main window's own controls, running
 * the move inside the forms guard.
 */
#include "app/place_adaptor.h"

#include "platform/forms/handler_boundary.h"
#include "ui/main_window.h"

namespace hollisk::app {

PlaceAdaptor::PlaceAdaptor(QObject* exported, ui::TForm1& form) : QDBusAbstractAdaptor(exported), form_(form) { }

void PlaceAdaptor::GoTo(qlonglong Milliseconds)
{
    forms::RunGuarded([&] { form_.GoTo->GoTo(Milliseconds); });
}

QString PlaceAdaptor::Timestamp() { return form_.Timestamps->Stamp(); }

} // namespace hollisk::app
