/*
 * Asks for a file through a modal Qt dialog filled from the public fields, or passes the question
 * to a replacement function that all dialogs share.
 */
#include "platform/forms/open_dialog.h"

#include <QFileDialog>
#include <QStringList>

namespace hollisk::forms {

namespace {
TOpenDialog::Executor& executor()
{
    static TOpenDialog::Executor instance;
    return instance;
}
} // namespace

TOpenDialog::TOpenDialog(QWidget* owner) : QObject(owner), owner_(owner) { }

void TOpenDialog::SetExecutor(Executor replacement) { executor() = std::move(replacement); }

QString TOpenDialog::NameFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Takes the parts in pairs and drops a last one without a partner. "WAV Files|*.wav;*.wave"
    // becomes "WAV Files (*.wav *.wave)", since Qt separates patterns by spaces.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << QStringLiteral("%1 (%2)").arg(parts[i],
                                                 QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')));
    return filters.join(QStringLiteral(";;"));
}

bool TOpenDialog::Execute()
{
    if (executor())
        return executor()(*this);

    QFileDialog dialog(owner_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Any name may be typed, also one of a file that does not exist.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(NameFilter(Filter));
    dialog.setDirectory(InitialDir);
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
    dialog.setWindowModality(Qt::ApplicationModal);
    // Cancelling leaves FileName as it was, so the next showing selects the same file again.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    FileName = chosen.front();
    return true;
}

} // namespace hollisk::forms
