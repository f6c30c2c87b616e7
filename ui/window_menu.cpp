/*
 * Builds a window's context menu out of sections that features fill independently. A section knows
 * its place by an index into the list of section starts, and looks up its end at each insertion,
 * so items added late still land before the next section. The event filter does two jobs: on the
 * background it opens the menu for keyboard requests, and on the whole application, once a key is
 * claimed, it keeps this window's fields from taking that key.
 */
#include "ui/window_menu.h"

#include "platform/forms/handler_boundary.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>

namespace hollisk::ui {

WindowMenu::WindowMenu(QWidget& window, QWidget& background)
    : QObject(&window), window_(window), background_(background), menu_(new QMenu(&window))
{
    // A screen reader names the menu as its items take the focus.
    menu_->setAccessibleName(QStringLiteral("Context"));

    // Shift+F10 opens the menu the Menu key opens: a field's own, or this one.
    auto* keyboardMenu = new QAction(&window_);
    keyboardMenu->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10));
    keyboardMenu->setShortcutContext(Qt::WindowShortcut);
    window_.addAction(keyboardMenu);
    connect(keyboardMenu, &QAction::triggered, this, forms::Guarded([this](bool) {
                QWidget* target = QApplication::focusWidget();
                // Without focus in this window, the background stands in, and its event filter
                // opens the window's menu.
                if (target == nullptr || target->window() != &window_)
                    target = &background_;
                const QPoint at = target->rect().center();
                QContextMenuEvent request(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at));
                QCoreApplication::sendEvent(target, &request);
            }));
    background_.installEventFilter(this);

    // Right clicks arrive through this signal; the filter has already taken keyboard requests, so
    // those do not open the menu a second time.
    background_.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&background_, &QWidget::customContextMenuRequested, this,
            forms::Guarded([this](const QPoint& at) { menu_->popup(background_.mapToGlobal(at)); }));
}

MenuSection WindowMenu::AddSection()
{
    // The first section has no separator but still needs an entry, so that indexes match sections.
    // The nullptr is never used as an end, since end() looks at index_ + 1 and beyond.
    sectionStarts_.push_back(sectionStarts_.empty() ? nullptr : menu_->addSeparator());
    return MenuSection(*this, sectionStarts_.size() - 1);
}

void WindowMenu::TakeFromFields(const QKeySequence& key)
{
    // The application-wide filter goes in with the first key, so without claimed keys the
    // application's events do not pass through here.
    if (takenFromFields_.isEmpty())
        qApp->installEventFilter(this);
    takenFromFields_.push_back(key);
}

bool WindowMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &background_ && event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        menu_->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        menu_->setActiveAction(menu_->actions().front());
        return true;
    }
    // Qt offers a key as a ShortcutOverride before trying shortcuts, and a field that accepts it
    // keeps the key. Returning true stops the event before the field sees it. Fields in other
    // windows, such as a dialog's, keep their keys.
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == &window_ &&
        takenFromFields_.contains(QKeySequence(static_cast<QKeyEvent*>(event)->keyCombination()))) {
        // Not accepted: the field lets the window's shortcut have the key.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// With three sections, section 0 ends at entry 1 and section 1 at entry 2; section 2 gets nullptr,
// which makes an insertion append.
QAction* MenuSection::end() const
{
    return index_ + 1 < owner_->sectionStarts_.size() ? owner_->sectionStarts_[index_ + 1] : nullptr;
}

QAction* MenuSection::AddWindowItem(const QString& text, const QList<QKeySequence>& keys)
{
    auto* action = new QAction(text, &Window());
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setShortcutVisibleInContextMenu(true);
    // The window holds the action as well as the menu, so its keys work while the menu is closed.
    Window().addAction(action);
    Menu()->insertAction(end(), action);
    return action;
}

QAction* MenuSection::AddItem(const QString& text)
{
    auto* action = new QAction(text, Menu());
    Menu()->insertAction(end(), action);
    return action;
}

QMenu* MenuSection::AddSubmenu(const QString& title)
{
    auto* submenu = new QMenu(title, Menu());
    Menu()->insertMenu(end(), submenu);
    return submenu;
}

void MenuSection::AddSeparator() { Menu()->insertSeparator(end()); }

void MenuSection::Insert(QAction* action, QAction* before)
{
    Menu()->removeAction(action);
    Menu()->insertAction(before != nullptr ? before : end(), action);
}

// The action is taken out but not deleted: one from AddWindowItem stays on the window, and its
// keys go on working.
void MenuSection::Remove(QAction* action) { Menu()->removeAction(action); }

} // namespace hollisk::ui
