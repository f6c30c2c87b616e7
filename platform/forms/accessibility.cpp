/*
 * Gives screen readers names, values, relations and actions for form controls and menu items, and
 * lets a window speak text of its own. Qt asks makeInterface for an interface to an object; it
 * picks an adapter by type or declines with null, and the adapters read the live widget when
 * asked. An announcement stores its text in a hidden widget of the window, then sends an event
 * that leads the reader to fetch it through that widget's adapter. Events go to the sink if one is
 * set, otherwise to Qt. InstallAccessibility must run before Qt first looks up one of these
 * objects, because Qt caches what it finds.
 */
#include "platform/forms/accessibility.h"

#include "platform/forms/label.h"
#include "platform/forms/scroll_bar.h"
#include "platform/forms/spin_edit.h"

#include <QAccessibleWidget>
#include <QAction>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>

#include <algorithm>

namespace hollisk::forms {

namespace {

ScreenReaderSink& sink()
{
    // Built at its first use, so a sink can be set during another file's static initialisation
    // whatever order the two run in.
    static ScreenReaderSink instance;
    return instance;
}

// The label whose FocusControl is the control, among its siblings.
TLabel* labelOf(const QWidget* control)
{
    const QWidget* parent = control->parentWidget();
    if (parent == nullptr)
        return nullptr;
    // If several labels name the same control, the first in child order wins.
    for (QObject* child : parent->children()) {
        auto* label = qobject_cast<TLabel*>(child);
        if (label != nullptr && label->FocusControl() == control)
            return label;
    }
    return nullptr;
}

// A label reads as static text: its caption is its name.
class LabelAccessible : public QAccessibleWidget {
public:
    explicit LabelAccessible(TLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) { }

    QString text(QAccessible::Text t) const override
    {
        const TLabel* label = static_cast<const TLabel*>(widget());
        // An accessible name set on the label takes precedence over its caption.
        if (t == QAccessible::Name && label->accessibleName().isEmpty())
            return label->Caption();
        QString text = QAccessibleWidget::text(t);
        // A label of a field says what the field is for.
        if (t == QAccessible::Description && text.isEmpty() && label->FocusControl() != nullptr) {
            // Borrowed only when the label has no description itself; the text stays empty if Qt
            // has no interface for the field.
            if (QAccessibleInterface* field = QAccessible::queryAccessibleInterface(label->FocusControl()))
                text = field->text(QAccessible::Description);
        }
        return text;
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        auto relations = QAccessibleWidget::relations(match);
        QWidget* field = static_cast<const TLabel*>(widget())->FocusControl();
        // `match` is a mask of the relations asked for. This is one half of a pair: the label
        // reports its field as Labelled, and SpinEditAccessible reports the label as Label, so a
        // reader can go either way.
        if ((match & QAccessible::Labelled) && field != nullptr) {
            if (QAccessibleInterface* labelled = QAccessible::queryAccessibleInterface(field))
                relations.append({labelled, QAccessible::Labelled});
        }
        return relations;
    }
};

// A settings field: a spin box named by its label, with its value, its up
// and down steps, and the text and caret of the line inside it (which Qt
// leaves out of the tree, as a spin box's part).
class SpinEditAccessible : public QAccessibleWidget, public QAccessibleValueInterface, public QAccessibleTextInterface {
public:
    // The line is looked up once, here. If there is none, interface_cast withholds the text
    // interface, and the text methods below rely on that: they use line_ without a check.
    explicit SpinEditAccessible(TSpinEdit* edit)
        : QAccessibleWidget(edit, QAccessible::SpinBox), line_(edit->findChild<QLineEdit*>())
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The result is a void pointer, so the cast to the exact base has to come first: with
        // several bases, each lies at its own address within the object, and a plain `this` would
        // point at the wrong one.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        if (type == QAccessible::TextInterface)
            return line_ ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
        return QAccessibleWidget::interface_cast(type);
    }

    // The text, read-only to a screen reader: typing goes through the keys.
    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        // A line edit has one selection at most, so index 0 is the only one that can exist; any
        // other index gets the empty range 0 to 0.
        if (index == 0 && line_->hasSelectedText()) {
            *start = static_cast<int>(line_->selectionStart());
            *end = static_cast<int>(line_->selectionEnd());
        }
    }
    int selectionCount() const override { return line_->hasSelectedText() ? 1 : 0; }
    // With room for only one selection, adding one replaces the one before.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { line_->deselect(); }
    // Screen readers give an end offset, QLineEdit takes a length: 2 to 5 becomes start 2, length
    // 3. text(start, end) below converts in the same way.
    void setSelection(int, int start, int end) override { line_->setSelection(start, end - start); }
    int cursorPosition() const override { return static_cast<int>(line_->cursorPosition()); }
    void setCursorPosition(int position) override { line_->setCursorPosition(position); }
    QString text(int start, int end) const override { return line_->text().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(line_->text().size()); }
    QRect characterRect(int offset) const override
    {
        const QFontMetrics metrics(line_->font());
        const QString text = line_->text();
        const int x = metrics.horizontalAdvance(text.left(offset));
        // The offset just past the last character is valid, as the caret can stand there; it gets
        // a width of one pixel. In "120", offset 2 gives the width of "0" and offset 3 gives 1.
        const int width = offset < text.size() ? metrics.horizontalAdvance(text.at(offset)) : 1;
        const QRect local(x + line_->textMargins().left(), 0, width, line_->height());
        return QRect(line_->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return static_cast<int>(line_->cursorPositionAt(line_->mapFromGlobal(point)));
    }
    void scrollToSubstring(int, int) override { }
    // No formatting is reported: the attribute string is empty and the range closes up on the
    // offset.
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return {};
    }

    QString text(QAccessible::Text t) const override
    {
        // The name comes from an explicit accessible name first, then from the caption of the
        // label that points here, and last from whatever Qt makes of the widget.
        if (t == QAccessible::Name && edit()->accessibleName().isEmpty()) {
            if (const TLabel* label = labelOf(edit()))
                return label->Caption();
        }
        if (t == QAccessible::Value)
            return edit()->text();
        return QAccessibleWidget::text(t);
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        auto relations = QAccessibleWidget::relations(match);
        if (match & QAccessible::Label) {
            if (TLabel* label = labelOf(edit())) {
                if (QAccessibleInterface* labelling = QAccessible::queryAccessibleInterface(label))
                    relations.append({labelling, QAccessible::Label});
            }
        }
        return relations;
    }

    QStringList actionNames() const override
    {
        // Added to Qt's own actions, not put in their place; doAction therefore passes on each
        // name it does not know.
        return QAccessibleWidget::actionNames() << increaseAction() << decreaseAction();
    }

    void doAction(const QString& name) override
    {
        if (name == increaseAction())
            edit()->stepBy(1);
        else if (name == decreaseAction())
            edit()->stepBy(-1);
        else
            QAccessibleWidget::doAction(name);
    }

    QVariant currentValue() const override { return edit()->Value(); }
    void setCurrentValue(const QVariant& value) override { edit()->SetValue(value.toLongLong()); }
    // Equal limits mean none: then the range the field names for assistive
    // tools, widened to the value.
    QVariant maximumValue() const override
    {
        // With both limits 0, a reported range of 0 to 100 and a value of 250, the maximum is 250
        // and the minimum 0, so the value never lies outside the range a reader is told.
        return noLimits() ? std::max(edit()->ReportedRange().second, edit()->Value()) : edit()->MaxValue();
    }
    QVariant minimumValue() const override
    {
        return noLimits() ? std::min(edit()->ReportedRange().first, edit()->Value()) : edit()->MinValue();
    }
    QVariant minimumStepSize() const override { return edit()->Increment(); }

private:
    TSpinEdit* edit() const { return static_cast<TSpinEdit*>(widget()); }
    // The spin edit's way of saying it is unbounded; passed on as they are, equal limits would
    // describe a field that can hold a single value.
    bool noLimits() const { return edit()->MinValue() == edit()->MaxValue(); }

    // Belongs to the spin edit, not to this adapter.
    QLineEdit* line_;
};

// A scroll bar with its position as a value; or, where the bar says its
// position in words, in its name and with no value, so that a screen reader
// hears the words rather than the number.
class ScrollBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ScrollBarAccessible(TScrollBar* bar) : QAccessibleWidget(bar, QAccessible::ScrollBar) { }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Decided at each request, so the answer follows the bar if its spoken text is set or
        // cleared later.
        if (type == QAccessible::ValueInterface)
            return bar()->SpokenPositionText() ? nullptr : static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        // The words are made afresh from the current position: a bar named "Place" whose function
        // returns "page 3" reads as "Place, page 3".
        if (t == QAccessible::Name && bar()->SpokenPositionText())
            text += QStringLiteral(", ") + bar()->SpokenPositionText()(bar()->Position());
        else if (t == QAccessible::Value)
            text = QString::number(bar()->Position());
        return text;
    }

    QVariant currentValue() const override { return bar()->Position(); }
    void setCurrentValue(const QVariant& value) override { bar()->SetPosition(value.toInt()); }
    QVariant maximumValue() const override { return bar()->Max(); }
    QVariant minimumValue() const override { return bar()->Min(); }
    QVariant minimumStepSize() const override { return bar()->singleStep(); }

private:
    TScrollBar* bar() const { return static_cast<TScrollBar*>(widget()); }
};

// An item of a menu, as Qt shows it, with its shortcut in the form screen
// readers read with the item ("mnemonic;path;accelerator"), where Qt gives
// the bare key sequence, which they take for the path and never say.
class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Neither object is owned. Both are held through QPointer, which turns null when Qt deletes
    // the menu or the action, and isValid() then reports the item as gone.
    MenuItemAccessible(QMenu* menu, QAction* action) : menu_(menu), action_(action) { }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    bool isValid() const override { return !menu_.isNull() && !action_.isNull(); }
    QObject* object() const override { return action_; }
    QWindow* window() const override { return menu_ ? menu_->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(menu_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QRect rect() const override
    {
        const QMenu* menu = menu_.data();
        if (menu == nullptr)
            return {};
        // The menu gives the item's place in its own coordinates, while accessibility rectangles
        // are in screen coordinates.
        const QRect area = menu->actionGeometry(action_);
        return QRect(menu->mapToGlobal(area.topLeft()), area.size());
    }
    QAccessible::Role role() const override
    {
        return action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        const QMenu* menu = menu_.data();
        const QAction* action = action_.data();
        // Either object may be deleted while a reader still holds this interface; it is then told
        // that the item is invalid.
        if (menu == nullptr || action == nullptr) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        // Keyboard focus belongs to the menu as a whole, so its active item is the one presented
        // as focused.
        state.focused = state.hotTracked = menu->activeAction() == action;
        state.disabled = !action->isEnabled();
        state.invisible = !action->isVisible() || !menu->isVisible();
        state.checkable = action->isCheckable();
        state.checked = action->isChecked();
        return state;
    }
    QString text(QAccessible::Text t) const override
    {
        // The ampersand marks the mnemonic letter and is not to be read out: "&Open" becomes
        // "Open".
        if (t == QAccessible::Name)
            return QString(action_->text()).remove(QLatin1Char('&'));
        if (t == QAccessible::Accelerator)
            return action_->shortcut().toString(QKeySequence::NativeText);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override { }

    QStringList actionNames() const override
    {
        // A separator can't be pressed, so it offers no action.
        return action_->isSeparator() ? QStringList() : QStringList{pressAction()};
    }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && action_->isEnabled())
            action_->trigger();
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name != pressAction() || action_->shortcut().isEmpty())
            return {};
        // The mnemonic and path fields stay empty, which puts the shortcut third: Ctrl+O gives
        // ";;Ctrl+O". A reader splitting at the semicolons then finds it as the accelerator.
        return {QStringLiteral(";;") + text(QAccessible::Accelerator)};
    }

private:
    QPointer<QMenu> menu_;
    QPointer<QAction> action_;
};

// The menu that shows the action, where it is an item of one.
QMenu* menuOf(QAction* action)
{
    // An action that opens a submenu gets null here, so makeInterface declines it and leaves it to
    // Qt.
    if (action->menu() != nullptr)
        return nullptr;
    for (QObject* owner : action->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(owner))
            return menu;
    }
    return nullptr;
}

// The parts of a window's voice: a status bar and the notification in it,
// never shown, never focused.
class VoicePart : public QWidget {
public:
    VoicePart(QAccessible::Role role, QWidget* parent) : QWidget(parent), role_(role)
    {
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_DontShowOnScreen);
        // An explicit hide is remembered by Qt, so showing the window later does not show this
        // child along with it.
        hide();
    }

    QAccessible::Role Role() const { return role_; }
    QString Text() const { return text_; }
    void SetText(const QString& text) { text_ = text; }

private:
    // Fixed for life, since VoicePartAccessible hands it to its base once, at construction.
    const QAccessible::Role role_;
    QString text_;
};

class VoicePartAccessible : public QAccessibleWidget {
public:
    explicit VoicePartAccessible(VoicePart* part) : QAccessibleWidget(part, part->Role()) { }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<const VoicePart*>(widget())->Text();
        return {};
    }
};

// Creation and lookup in voiceOf share this name; if they differed, each announcement would add
// another status bar to the window.
const QString& voiceName()
{
    static const QString name = QStringLiteral("hollisk_screen_reader_voice");
    return name;
}

// The window's notification, made at its first announcement.
VoicePart& voiceOf(QWidget& window)
{
    // Direct children only, so the voice of a dialog parented to this window is not taken for the
    // window's own.
    auto* bar = window.findChild<QWidget*>(voiceName(), Qt::FindDirectChildrenOnly);
    if (bar == nullptr) {
        bar = new VoicePart(QAccessible::StatusBar, &window);
        bar->setObjectName(voiceName());
        // Owned by the bar, as the bar is by the window, so Qt deletes both with the window.
        new VoicePart(QAccessible::Notification, bar);
    }
    // The bar has this one child, so a search with an empty name, which matches any name, finds
    // the notification.
    return *static_cast<VoicePart*>(bar->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

// Qt calls this with the object's class name and then, as long as it gets null, with those of its
// base classes. A class derived from TLabel is therefore still matched when its turn as TLabel
// comes. Null for every name leaves the object to Qt's own interfaces.
QAccessibleInterface* makeInterface(const QString& className, QObject* object)
{
    if (auto* action = qobject_cast<QAction*>(object)) {
        QMenu* menu = menuOf(action);
        return menu ? new MenuItemAccessible(menu, action) : nullptr;
    }
    if (object == nullptr || !object->isWidgetType())
        return nullptr;
    // VoicePart declares no meta-object of its own, so its class name reads as QWidget; only the
    // dynamic type tells it apart.
    if (auto* part = dynamic_cast<VoicePart*>(object))
        return new VoicePartAccessible(part);
    if (className == QLatin1String(TLabel::staticMetaObject.className()))
        return new LabelAccessible(static_cast<TLabel*>(object));
    if (className == QLatin1String(TSpinEdit::staticMetaObject.className()))
        return new SpinEditAccessible(static_cast<TSpinEdit*>(object));
    if (className == QLatin1String(TScrollBar::staticMetaObject.className()))
        return new ScrollBarAccessible(static_cast<TScrollBar*>(object));
    return nullptr;
}

} // namespace

void InstallAccessibility()
{
    // The initialiser of a static runs once, so callers may repeat this freely, as Announce does.
    static const bool installed = [] {
        QAccessible::installFactory(&makeInterface);
        return true;
    }();
    (void)installed;
}

// A sink counts as a listener even while Qt's accessibility is inactive, so announcements reach it
// with no screen reader running.
bool ScreenReaderListening() { return sink() ? true : QAccessible::isActive(); }

void NotifyScreenReader(QAccessibleEvent& event)
{
    // The sink takes the place of Qt's delivery: an event goes to one or the other, never both.
    // The event may live on the caller's stack, as it does in Announce, so a sink must not keep a
    // reference to it.
    if (sink())
        sink()(event);
    else if (QAccessible::isActive())
        QAccessible::updateAccessibility(&event);
}

void Announce(const QWidget& widget, const QString& text)
{
    if (text.isEmpty() || !ScreenReaderListening())
        return;
    // The factory has to be in place before the event goes out; without it Qt would build a plain
    // interface for the voice, one that doesn't know its text.
    InstallAccessibility();
    VoicePart& voice = voiceOf(*widget.window());
    // Set before the event is sent, because the reader asks for the name in response to it.
    voice.SetText(text);
    // A notification is spoken when it appears; it need not be seen.
    QAccessibleEvent event(&voice, QAccessible::ObjectShow);
    NotifyScreenReader(event);
}

// An empty replacement removes the sink, and events go to Qt again.
void SetScreenReaderSink(ScreenReaderSink replacement) { sink() = std::move(replacement); }

} // namespace hollisk::forms
