#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace hollisk::forms {

// The file-open dialog. Filter is "Description|pattern"; the path confirmed
// last is offered again at the next showing. A typed name of a file that does
// not exist is returned as a full path.
class TOpenDialog : public QObject {
    Q_OBJECT

public:
    explicit TOpenDialog(QWidget* owner);

    QString Filter;
    QString InitialDir;
    QString FileName;

    // Shows the dialog modally; true when the user confirmed a file.
    bool Execute();

    // Replaces the real dialog, so tests can answer it; empty restores it.
    using Executor = std::function<bool(TOpenDialog& dialog)>;
    static void SetExecutor(Executor executor);

    // "WAV Files|*.wav" as the dialog's own filter text "WAV Files (*.wav)".
    static QString NameFilter(const QString& filter);

private:
    QWidget* owner_;
};

} // namespace hollisk::forms
