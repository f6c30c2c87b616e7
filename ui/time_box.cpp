#include "ui/time_box.h"

#include "platform/forms/accessibility.h"
#include "ui/time_text.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace hollisk::ui {

TimeBox::TimeBox(QWidget& window, const QString& title, const QString& prompt, const QString& acceptText)
    : QDialog(&window), field_(new QLineEdit(this)), reason_(new QLabel(this)), acceptButton_(nullptr)
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    auto* label = new QLabel(prompt, this);
    label->setBuddy(field_);
    field_->setPlaceholderText(QStringLiteral("h:mm:ss, m:ss or seconds"));
    field_->setAccessibleName(prompt);
    reason_->setWordWrap(true);
    reason_->setVisible(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    acceptButton_ = buttons->button(QDialogButtonBox::Ok);
    acceptButton_->setText(acceptText);
    connect(buttons, &QDialogButtonBox::accepted, this, &TimeBox::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TimeBox::reject);
    // A new text is judged anew when it is taken.
    connect(field_, &QLineEdit::textEdited, reason_, &QLabel::hide);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(field_);
    layout->addWidget(reason_);
    layout->addWidget(buttons);
    // Wide enough for the reason in a few lines.
    setMinimumWidth(fontMetrics().averageCharWidth() * 40);
}

void TimeBox::Ask(const QString& text)
{
    field_->setText(text);
    field_->selectAll();
    field_->setFocus();
    // setText() does not emit textEdited, so a reason left from an earlier refusal is hidden here.
    reason_->hide();
    open();
}

void TimeBox::fitReason()
{
    // A wrapped text's height is known only for a width: the box keeps its
    // width and takes the height its lines need there, which its layout
    // does not ask for by itself once the box is shown.
    layout()->activate();
    const int needed = layout()->totalHeightForWidth(width());
    if (needed > height())
        resize(width(), needed);
}

void TimeBox::accept()
{
    const TimeReading reading = ReadTime(field_->text());
    if (!reading.ms) {
        reason_->setText(reading.refusal);
        reason_->show();
        fitReason();
        field_->selectAll();
        field_->setFocus();
        // A screen reader passes over the reason's label appearing.
        forms::Announce(*this, reading.refusal);
        Q_EMIT Refused(reading.refusal);
        return;
    }
    QDialog::accept();
    Q_EMIT TimeChosen(*reading.ms);
}

} // namespace hollisk::ui
