#pragma once

#include <QAction>
#include <QKeySequence>
#include <QString>
#include <QWidget>

namespace hollisk::ui {

// An action of the whole window: its key works wherever the focus is in the
// window, a settings field included, and a menu shows the key beside it.
inline QAction* AddWindowAction(QWidget& window, const QString& text, const QKeySequence& key = {})
{
    auto* action = new QAction(text, &window);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setShortcutVisibleInContextMenu(true);
    window.addAction(action);
    return action;
}

} // namespace hollisk::ui
