// Loaded into the real program with LD_PRELOAD by the signal tests. It uses
// nothing but Qt: it drives the program's window as a user would, into the
// state named by HOLLISK_DRIVE, and says on standard output when that state
// is reached and when the main window is destroyed.
//
//   idle    the message loop runs
//   run     a recording (HOLLISK_DRIVE_RECORDING) loaded and playing
//   nested  as run, with Play pressed again: a second run inside the first
//   dialog  the Load dialog open
//   box     an error box open (Play with no recording)
#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

void say(const char* what)
{
    std::printf("%s\n", what);
    std::fflush(stdout);
}

QPushButton* buttonNamed(const char* text)
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* button = qobject_cast<QPushButton*>(widget);
        if (button && button->text() == QLatin1String(text))
            return button;
    }
    return nullptr;
}

// Calls `act` with the modal widget once one is open: checked from the
// message loops, the modal ones included.
void whenModal(std::function<void(QWidget*)> act)
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            act(modal);
        }
    });
    poll->start(5);
}

void drive()
{
    QWidget* main = buttonNamed("Play") ? buttonNamed("Play")->window() : nullptr;
    if (!main) {
        say("no main window");
        return;
    }
    QObject::connect(main, &QObject::destroyed, [] { say("main window destroyed"); });
    const QByteArray scenario = qgetenv("HOLLISK_DRIVE");
    if (scenario == "idle") {
        say("idle");
    } else if (scenario == "dialog") {
        whenModal([](QWidget* modal) { say(qobject_cast<QFileDialog*>(modal) ? "dialog" : "unexpected modal"); });
        buttonNamed("Load")->click();
    } else if (scenario == "box") {
        whenModal([](QWidget* modal) { say(qobject_cast<QMessageBox*>(modal) ? "box" : "unexpected modal"); });
        buttonNamed("Play")->click();
    } else if (scenario == "run" || scenario == "nested") {
        whenModal([](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) {
                say("unexpected modal");
                return;
            }
            dialog->selectFile(QString::fromLocal8Bit(qgetenv("HOLLISK_DRIVE_RECORDING")));
            // Public in QDialog; it lands on the file dialog's own.
            static_cast<QDialog*>(dialog)->accept();
        });
        buttonNamed("Load")->click();
        // Comes from inside the run's own pumping.
        QTimer::singleShot(0, [nested = scenario == "nested"] {
            if (!nested) {
                say("run");
                return;
            }
            // Play pressed again during the run: a second run inside it.
            QTimer::singleShot(0, [] { say("nested"); });
            buttonNamed("Play")->click();
        });
        buttonNamed("Play")->click();
    }
}

void scheduleDrive()
{
    // The program makes a core application first, to read its command line.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QMetaObject::invokeMethod(QCoreApplication::instance(), drive, Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(scheduleDrive)
