/*
 * Builds the pedals' section of the window's menu and passes its items on: the two step items go
 * straight to the transport, the checkable one sets the mode in PedalActions. The constructor also
 * fills the list of pedals with its "none" entry, which SetPedalsInUse later replaces as a whole.
 */
#include "ui/pedal_menu.h"

#include "platform/forms/handler_boundary.h"
#include "ui/pedal_actions.h"
#include "ui/transport.h"

#include <QAction>
#include <QKeySequence>

namespace hollisk::ui {

namespace {
const QKeySequence BackKey(Qt::CTRL | Qt::Key_Left);
const QKeySequence ForwardKey(Qt::CTRL | Qt::Key_Right);
} // namespace

PedalMenu::PedalMenu(Transport& transport, WindowMenu& menu, PedalActions& actions)
    : QObject(&transport), transport_(transport), section_(menu.AddSection())
{
    // The direction is captured by value, as the lambda's own parameters are gone by the time an
    // item is triggered.
    const auto stepAction = [this](const QString& text, const QKeySequence& key, int direction) {
        QAction* action = section_.AddWindowItem(text, key);
        connect(action, &QAction::triggered, this,
                forms::Guarded([this, direction](bool) { transport_.StepSegment(direction); }));
        return action;
    };
    back_ = stepAction(QStringLiteral("Segment Back"), BackKey, -1);
    forward_ = stepAction(QStringLiteral("Segment Forward"), ForwardKey, 1);

    toggleMode_ = section_.AddItem(QStringLiteral("Middle Pedal: Press to Play, Press Again to Pause"));
    toggleMode_->setCheckable(true);
    // Set before the connection below, so that showing the current mode does not call SetMode.
    toggleMode_->setChecked(actions.Mode() == MiddlePedalMode::PressToToggle);
    connect(toggleMode_, &QAction::toggled, &actions, forms::Guarded([&actions](bool checked) {
                actions.SetMode(checked ? MiddlePedalMode::PressToToggle : MiddlePedalMode::HoldToPlay);
            }));
    SetPedalsInUse({});

    // A settings field takes Ctrl+Left and Ctrl+Right for moving by words;
    // in this window they step the segments instead.
    menu.TakeFromFields(BackKey);
    menu.TakeFromFields(ForwardKey);
}

void PedalMenu::SetPedalsInUse(const QStringList& names)
{
    for (QAction* item : std::as_const(pedalItems_)) {
        section_.Remove(item);
        delete item;
    }
    // The list still points at the deleted items until it is cleared here.
    pedalItems_.clear();
    const QStringList shown =
        names.isEmpty() ? QStringList{QStringLiteral("No Foot Pedal in Use")} : QStringList(names);
    for (const QString& name : shown) {
        // A pedal called "A" shows as "Foot Pedal: A"; the text for an empty list stands without
        // the prefix.
        QAction* item = section_.AddItem(names.isEmpty() ? name : QStringLiteral("Foot Pedal: %1").arg(name));
        item->setEnabled(false);
        pedalItems_.push_back(item);
    }
}

} // namespace hollisk::ui
