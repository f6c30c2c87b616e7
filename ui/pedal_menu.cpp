#include "ui/pedal_menu.h"

#include "platform/forms/handler_boundary.h"
#include "ui/pedal_actions.h"
#include "ui/transport.h"
#include "ui/window_action.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>

namespace hollisk::ui {

namespace {
const QKeySequence BackKey(Qt::CTRL | Qt::Key_Left);
const QKeySequence ForwardKey(Qt::CTRL | Qt::Key_Right);
} // namespace

PedalMenu::PedalMenu(Transport& transport, QMenu& menu, PedalActions& actions)
    : QObject(&transport), transport_(transport), menu_(menu)
{
    const auto stepAction = [this](const QString& text, const QKeySequence& key, int direction) {
        QAction* action = AddWindowAction(transport_, text, key);
        connect(action, &QAction::triggered, this,
                forms::Guarded([this, direction](bool) { transport_.StepSegment(direction); }));
        return action;
    };
    menu_.addSeparator();
    back_ = stepAction(QStringLiteral("Segment Back"), BackKey, -1);
    forward_ = stepAction(QStringLiteral("Segment Forward"), ForwardKey, 1);
    menu_.addAction(back_);
    menu_.addAction(forward_);

    toggleMode_ = menu_.addAction(QStringLiteral("Middle Pedal: Press to Play, Press Again to Pause"));
    toggleMode_->setCheckable(true);
    toggleMode_->setChecked(actions.Mode() == MiddlePedalMode::PressToToggle);
    connect(toggleMode_, &QAction::toggled, &actions, forms::Guarded([&actions](bool checked) {
                actions.SetMode(checked ? MiddlePedalMode::PressToToggle : MiddlePedalMode::HoldToPlay);
            }));
    SetPedalsInUse({});

    // A settings field takes Ctrl+Left and Ctrl+Right for moving by words;
    // in this window they step the segments instead.
    qApp->installEventFilter(this);
}

void PedalMenu::SetPedalsInUse(const QStringList& names)
{
    for (QAction* item : std::as_const(pedalItems_)) {
        menu_.removeAction(item);
        delete item;
    }
    pedalItems_.clear();
    const QStringList shown =
        names.isEmpty() ? QStringList{QStringLiteral("No Foot Pedal in Use")} : QStringList(names);
    for (const QString& name : shown) {
        QAction* item = menu_.addAction(names.isEmpty() ? name : QStringLiteral("Foot Pedal: %1").arg(name));
        item->setEnabled(false);
        pedalItems_.push_back(item);
    }
}

bool PedalMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    if ((pressed != BackKey && pressed != ForwardKey) || static_cast<QWidget*>(watched)->window() != &transport_)
        return false;
    // Not accepted: the field lets the window's shortcut have the key.
    event->ignore();
    return true;
}

} // namespace hollisk::ui
