/*
 * Ties a menu item and a time box to the transport: triggering the item opens the box, and a time
 * chosen there moves the start selector.
 */
#include "ui/go_to_time.h"

#include "platform/forms/handler_boundary.h"
#include "ui/time_box.h"
#include "ui/time_text.h"
#include "ui/transport.h"
#include "ui/window_menu.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>

namespace hollisk::ui {

GoToTime::GoToTime(Transport& transport, WindowMenu& menu)
    : QObject(&transport),
      transport_(transport),
      action_(menu.AddSection().AddWindowItem(QStringLiteral("Go To Time…"), QKeySequence(Qt::CTRL | Qt::Key_G))),
      box_(new TimeBox(transport, QStringLiteral("Go To Time"), QStringLiteral("Start at:"), QStringLiteral("Go To")))
{
    connect(action_, &QAction::triggered, this, forms::Guarded([this](bool) { Open(); }));
    connect(box_, &TimeBox::TimeChosen, this, forms::Guarded([this](std::int64_t ms) { GoTo(ms); }));
    connect(box_, &TimeBox::Refused, this, &GoToTime::Refused);
}

void GoToTime::Open()
{
    const QString pasted = QGuiApplication::clipboard()->text().trimmed();
    // The box gets the trimmed text itself, not the milliseconds read from it.
    box_->Ask(ReadTime(pasted).ms ? pasted : QString());
}

// TForm1 rounds down to whole seconds, so 83500 ms puts the selector at 83 in a recording that
// long.
void GoToTime::GoTo(std::int64_t ms) { transport_.MoveStartTo(ms); }

} // namespace hollisk::ui
