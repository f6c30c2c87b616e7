#pragma once

#include "ui/window_menu.h"

#include <QList>
#include <QObject>
#include <QStringList>

class QAction;

namespace hollisk::ui {

class PedalActions;
class Transport;

// The pedals' part of the window's menu, after a separator: Segment Back and
// Segment Forward with their keys (Ctrl+Left and Ctrl+Right wherever the
// focus is in the window, a settings field included), the middle pedal's
// mode, and the pedals in use.
class PedalMenu : public QObject {
    Q_OBJECT

public:
    PedalMenu(Transport& transport, WindowMenu& menu, PedalActions& actions);

    // Names the pedals being read, in the order given; none shows as such.
    void SetPedalsInUse(const QStringList& names);

    QAction* BackAction() const { return back_; }
    QAction* ForwardAction() const { return forward_; }
    // Checked: the middle pedal plays at a press and pauses at the next.
    QAction* ToggleModeAction() const { return toggleMode_; }
    // One disabled item per pedal in use, or one that says there is none.
    const QList<QAction*>& PedalItems() const { return pedalItems_; }

private:
    Transport& transport_;
    MenuSection section_;
    QAction* back_;
    QAction* forward_;
    QAction* toggleMode_;
    QList<QAction*> pedalItems_;
};

} // namespace hollisk::ui
