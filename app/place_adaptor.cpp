/*
 * Passes D-Bus calls on to the window's parts: a jump runs inside RunGuarded, a timestamp is
 * returned directly, and both parts, held by reference, must outlive the adaptor.
 */
#include "app/place_adaptor.h"

#include "platform/forms/handler_boundary.h"
#include "ui/timestamp_controls.h"
#include "ui/transport.h"

namespace hollisk::app {

PlaceAdaptor::PlaceAdaptor(QObject* exported, ui::Transport& transport, ui::TimestampControls& timestamps)
    : QDBusAbstractAdaptor(exported), transport_(transport), timestamps_(timestamps)
{
}

void PlaceAdaptor::GoTo(qlonglong Milliseconds)
{
    forms::RunGuarded([&] { transport_.MoveStartTo(Milliseconds); });
}

QString PlaceAdaptor::Timestamp() { return timestamps_.Stamp(); }

} // namespace hollisk::app
