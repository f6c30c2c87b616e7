#include "platform/forms/accessibility.h"

#include "platform/forms/label.h"
#include "platform/forms/spin_edit.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>

#include <limits>

namespace hollisk::forms {

namespace {

ScreenReaderSink& sink()
{
    static ScreenReaderSink instance;
    return instance;
}

// The label whose FocusControl is the control, among its siblings.
TLabel* labelOf(const QWidget* control)
{
    const QWidget* parent = control->parentWidget();
    if (parent == nullptr)
        return nullptr;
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
        if (t == QAccessible::Name && label->accessibleName().isEmpty())
            return label->Caption();
        QString text = QAccessibleWidget::text(t);
        // A label of a field says what the field is for.
        if (t == QAccessible::Description && text.isEmpty() && label->FocusControl() != nullptr) {
            if (QAccessibleInterface* field = QAccessible::queryAccessibleInterface(label->FocusControl()))
                text = field->text(QAccessible::Description);
        }
        return text;
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        auto relations = QAccessibleWidget::relations(match);
        QWidget* field = static_cast<const TLabel*>(widget())->FocusControl();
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
    explicit SpinEditAccessible(TSpinEdit* edit)
        : QAccessibleWidget(edit, QAccessible::SpinBox), line_(edit->findChild<QLineEdit*>())
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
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
        if (index == 0 && line_->hasSelectedText()) {
            *start = static_cast<int>(line_->selectionStart());
            *end = static_cast<int>(line_->selectionEnd());
        }
    }
    int selectionCount() const override { return line_->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { line_->deselect(); }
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
        const int width = offset < text.size() ? metrics.horizontalAdvance(text.at(offset)) : 1;
        const QRect local(x + line_->textMargins().left(), 0, width, line_->height());
        return QRect(line_->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return static_cast<int>(line_->cursorPositionAt(line_->mapFromGlobal(point)));
    }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return {};
    }

    QString text(QAccessible::Text t) const override
    {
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
    // Equal limits mean none.
    QVariant maximumValue() const override
    {
        return noLimits() ? std::numeric_limits<std::int32_t>::max() : edit()->MaxValue();
    }
    QVariant minimumValue() const override
    {
        return noLimits() ? std::numeric_limits<std::int32_t>::min() : edit()->MinValue();
    }
    QVariant minimumStepSize() const override { return edit()->Increment(); }

private:
    TSpinEdit* edit() const { return static_cast<TSpinEdit*>(widget()); }
    bool noLimits() const { return edit()->MinValue() == edit()->MaxValue(); }

    QLineEdit* line_;
};

QAccessibleInterface* makeInterface(const QString& className, QObject* object)
{
    if (object == nullptr || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String(TLabel::staticMetaObject.className()))
        return new LabelAccessible(static_cast<TLabel*>(object));
    if (className == QLatin1String(TSpinEdit::staticMetaObject.className()))
        return new SpinEditAccessible(static_cast<TSpinEdit*>(object));
    return nullptr;
}

} // namespace

void InstallAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(&makeInterface);
        return true;
    }();
    (void)installed;
}

bool ScreenReaderListening() { return sink() ? true : QAccessible::isActive(); }

void NotifyScreenReader(QAccessibleEvent& event)
{
    if (sink())
        sink()(event);
    else if (QAccessible::isActive())
        QAccessible::updateAccessibility(&event);
}

void SetScreenReaderSink(ScreenReaderSink replacement) { sink() = std::move(replacement); }

} // namespace hollisk::forms
