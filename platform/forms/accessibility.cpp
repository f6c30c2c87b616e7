#include "platform/forms/accessibility.h"

#include "platform/forms/label.h"
#include "platform/forms/spin_edit.h"

#include <QAccessibleWidget>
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

// A settings field: a spin box named by its label, with its value and its
// up and down steps; its text is that of the line edit inside it.
class SpinEditAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SpinEditAccessible(TSpinEdit* edit) : QAccessibleWidget(edit, QAccessible::SpinBox) { }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        if (type == QAccessible::TextInterface || type == QAccessible::EditableTextInterface) {
            if (auto* line = edit()->findChild<QLineEdit*>()) {
                if (QAccessibleInterface* text = QAccessible::queryAccessibleInterface(line))
                    return text->interface_cast(type);
            }
            return nullptr;
        }
        return QAccessibleWidget::interface_cast(type);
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
