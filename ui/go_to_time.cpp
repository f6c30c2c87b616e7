/*
 * Links a menu action, a time box and the start selector: the action opens the box, and a time
 * chosen there returns by signal in milliseconds and moves the selector in whole seconds.
 */
#include "ui/go_to_time.h"

#include "platform/forms/handler_boundary.h"
#include "platform/forms/scroll_bar.h"
#include "ui/time_box.h"
#include "ui/time_text.h"
#include "ui/window_action.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

#include <algorithm>
#include <limits>

namespace hollisk::ui {

GoToTime::GoToTime(QWidget& window, forms::TScrollBar& selector, QMenu& menu)
    : QObject(&window),
      selector_(selector),
      action_(AddWindowAction(window, QStringLiteral("Go To Time…"), QKeySequence(Qt::CTRL | Qt::Key_G))),
      box_(new TimeBox(window, QStringLiteral("Go To Time"), QStringLiteral("Start at:"), QStringLiteral("Go To")))
{
    menu.addSeparator();
    menu.addAction(action_);
    connect(action_, &QAction::triggered, this, forms::Guarded([this](bool) { Open(); }));
    connect(box_, &TimeBox::TimeChosen, this, forms::Guarded([this](std::int64_t ms) { GoTo(ms); }));
    // Signal to signal: the box's reason passes on unchanged to whoever listens here.
    connect(box_, &TimeBox::Refused, this, &GoToTime::Refused);
}

void GoToTime::Open()
{
    const QString pasted = QGuiApplication::clipboard()->text().trimmed();
    box_->Ask(ReadTime(pasted).ms ? pasted : QString());
}

void GoToTime::GoTo(std::int64_t ms)
{
    // Negative times become 0 first; 61999 ms then gives second 61.
    const std::int64_t second = std::max<std::int64_t>(ms, 0) / 1000;
    // Capped while still 64 bits wide, so a huge time cannot wrap to a wrong second when narrowed
    // to int.
    selector_.ScrollTo(static_cast<int>(std::min<std::int64_t>(second, std::numeric_limits<int>::max())));
}

} // namespace hollisk::ui
