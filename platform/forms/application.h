#pragma once

#include <QApplication>
#include <QBasicTimer>
#include <QIcon>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

class QMessageBox;
class QWidget;

namespace hollisk::forms {

// The application object: title, icon and hint settings, the message loop,
// the end request, and the one error report for failures that leave an event
// handler. GUI thread only.
class TApplication : public QApplication {
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // The executable's file name cut at its first full stop, every character
    // but the first in lower case: "hollisk" gives "Hollisk".
    QString Title() const { return title_; }
    static QString TitleFromFileName(const QString& fileName);

    void SetIcon(const QIcon& icon);
    QIcon Icon() const { return icon_; }

    // Takes ownership of a window; the first one becomes the main window.
    // The windows are destroyed in reverse order by Shutdown().
    void AddForm(QWidget* form);
    QWidget* MainForm() const { return forms_.empty() ? nullptr : forms_.front(); }

    // Shows the main window and handles messages until the end flag is set.
    void Run();

    // Hides every window and destroys them, the last created first.
    void Shutdown();

    // The end request: posts a quit request and returns at once. Whoever
    // takes it from the queue sets the end flag and closes every modal
    // dialog, an error box or the file dialog, so the loops they hold
    // return; only Run() acts on the flag.
    void Terminate();
    bool Terminated() const { return terminated_; }

    // Ends the program at once, as a termination signal asks: every modal
    // dialog is closed, every loop that pumps messages returns as soon as
    // control comes back to it, then Run() returns, and the program exits
    // with `exitStatus`. Only the first call counts.
    void EndNow(int exitStatus);
    bool EndingNow() const { return endStatus_.has_value(); }
    // The exit status EndNow() asked for, if it was called.
    std::optional<int> EndStatus() const { return endStatus_; }

    // Handles every message that is waiting and returns when none is left.
    void ProcessMessages();

    // As ProcessMessages(), but when nothing is waiting sleeps until a
    // message arrives, for at most maxWait.
    void WaitAndProcessMessages(std::chrono::milliseconds maxWait);

    // One refresh of the screen, the longest the display may lag: about
    // 17 ms on a 60 Hz screen, never more than that nor under 10 ms.
    static std::chrono::milliseconds DisplayInterval();

    // How often a figure that changes all the time (a position in
    // hundredths) is redrawn for someone reading it: 20 times a second.
    // Faster is a blur to the eye and costs the X server a redraw each time.
    static constexpr std::chrono::milliseconds ReadingInterval{50};

    // The error report: cancels mouse capture, drops EAbort, shows any other
    // failure's message in a stop box captioned with the title. While a box
    // is open, a further failure (from another program over the bus, a
    // drop, a timer) opens no box of its own: the open one counts it and
    // shows the last, so no number of failures stacks boxes.
    void HandleException(std::exception_ptr failure);
    // The text of the box open now, with what it gathered since it opened;
    // empty while none is open.
    QString OpenReportText() const;

    // The box shown at a failure while the windows are being created.
    void ShowStartupFailure(std::exception_ptr failure);

    // The error text as the report shows it: a full stop appended unless the
    // text is empty or ends in a character at or below the full stop.
    static QString WithFullStop(const QString& message);

    // Shows every message box of the application; tests replace it.
    using MessageBoxHandler = std::function<void(const QString& caption, const QString& text)>;
    void SetMessageBoxHandler(MessageBoxHandler handler) { messageBoxHandler_ = std::move(handler); }

    // Clears the end flag and EndNow(); for tests that run several programs
    // in one process.
    void ResetEndFlag()
    {
        terminated_ = false;
        endStatus_.reset();
    }

    bool notify(QObject* receiver, QEvent* event) override;

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // Runs before Qt connects to the display; see application.cpp.
    static int& beforeDisplayConnection(int& argc);

    void showMessageBox(const QString& caption, const QString& text);
    void closeModalDialogs();

    // The error box that is open: its first failure, and those since.
    struct OpenReport {
        QString first;
        int more = 0;
        QString last;
        QMessageBox* box = nullptr; // none while a test's handler shows it
        QString Text() const;
    };

    QString title_;
    QIcon icon_;
    std::vector<QWidget*> forms_;
    bool terminated_ = false;
    std::optional<int> endStatus_;
    MessageBoxHandler messageBoxHandler_;
    std::optional<OpenReport> openReport_;
    // Runs while WaitAndProcessMessages() is in use, so that no wait lasts
    // longer than its interval; one timer for all of them, stopped at the
    // first tick that finds nobody waiting rather than after every wait.
    QBasicTimer wakeUpTimer_;
    int wakeUpIntervalMs_ = 0;
    int waiting_ = 0;
};

// The one application object, set while it exists.
extern TApplication* Application;

} // namespace hollisk::forms
