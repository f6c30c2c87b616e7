#pragma once

#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QWidget>

namespace hollisk::ui {

// An action of the whole window: its key works wherever the focus is in the
// window, a settings field included, and a menu shows the key beside it.
inline QAction* AddWindowAction(QWidget& window, const QString& text, const QList<QKeySequence>& keys)
{
    auto* action = new QAction(text, &window);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setShortcutVisibleInContextMenu(true);
    window.addAction(action);
    return action;
}

inline QAction* AddWindowAction(QWidget& window, const QString& text, const QKeySequence& key = {})
{
    return AddWindowAction(window, text, QList<QKeySequence>{key});
}

} // namespace hollisk::ui
