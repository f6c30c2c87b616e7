#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

namespace hollisk::ui {

// A small box with one field for a time (see ReadTime). Enter, or its
// button, takes a text that reads as a time and closes the box; any other
// text leaves the box open and says why under the field, without a beep.
// It is modal to its window but returns at once, so a run goes on meanwhile.
class TimeBox : public QDialog {
    Q_OBJECT

public:
    TimeBox(QWidget& window, const QString& title, const QString& prompt, const QString& acceptText);

    // Shows the box with `text` in the field, selected, and no reason shown.
    void Ask(const QString& text);

    QLineEdit* Field() const { return field_; }
    // Why the last text taken was not a time; hidden until there is one.
    QLabel* Reason() const { return reason_; }
    QPushButton* AcceptButton() const { return acceptButton_; }

    void accept() override;

Q_SIGNALS:
    void TimeChosen(std::int64_t ms);
    // A text was not a time; `reason` is what the box shows.
    void Refused(const QString& reason);

private:
    void fitReason();

    QLineEdit* field_;
    QLabel* reason_;
    QPushButton* acceptButton_;
};

} // namespace hollisk::ui
