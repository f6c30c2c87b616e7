#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

#include <cstddef>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace hollisk::ui {

class MenuSection;

// A window's own menu: a right click on its background opens it, and so do
// the Menu key and Shift+F10 on the background or a button, with its first
// item chosen, so that a screen reader reads it at once. Each feature adds
// its items in a section of its own, after a separator; an item's keys work
// wherever the focus is in the window.
class WindowMenu : public QObject {
    Q_OBJECT

public:
    WindowMenu(QWidget& window, QWidget& background);

    QWidget& Window() const { return window_; }
    QMenu* Menu() const { return menu_; }
    // A new section at the menu's end, for one feature's items.
    MenuSection AddSection();
    // A key that a settings field would take for itself (Ctrl+Left moves by
    // words) goes to the window's item instead.
    void TakeFromFields(const QKeySequence& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class MenuSection;

    QWidget& window_;
    QWidget& background_;
    QMenu* menu_;
    // The separator each section after the first starts with.
    std::vector<QAction*> sectionStarts_;
    QList<QKeySequence> takenFromFields_;
};

// One feature's part of the window's menu. Items added to it later stay in
// it, before the next section.
class MenuSection {
public:
    // An item of the whole window at the section's end: its keys work
    // wherever the focus is in the window, a settings field included, and
    // the menu shows the first beside it.
    QAction* AddWindowItem(const QString& text, const QList<QKeySequence>& keys = {});
    QAction* AddWindowItem(const QString& text, const QKeySequence& key)
    {
        return AddWindowItem(text, QList<QKeySequence>{key});
    }
    // An item of the menu only, at the section's end.
    QAction* AddItem(const QString& text);
    QMenu* AddSubmenu(const QString& title);
    void AddSeparator();
    // Moves `action` into the section before `before`, or to its end.
    void Insert(QAction* action, QAction* before = nullptr);
    void Remove(QAction* action);

    QWidget& Window() const { return owner_->window_; }
    QMenu* Menu() const { return owner_->menu_; }

private:
    friend class WindowMenu;
    MenuSection(WindowMenu& owner, std::size_t index) : owner_(&owner), index_(index) { }
    // What the next section starts with, or nullptr for the menu's end.
    QAction* end() const;

    WindowMenu* owner_;
    std::size_t index_;
};

} // namespace hollisk::ui
