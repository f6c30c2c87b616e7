#include "platform/forms/application.h"

#include "platform/forms/exceptions.h"
#include "platform/forms/hint_style.h"

#include <QAbstractEventDispatcher>
#include <QBasicTimer>
#include <QDialog>
#include <QFileInfo>
#include <QFont>
#include <QHelpEvent>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScreen>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <typeinfo>

namespace hollisk::forms {

TApplication* Application = nullptr;

namespace {

const QEvent::Type QuitRequestEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// How long a hint stays on screen.
constexpr int HintHidePauseMs = 2500;

// Qt's X11 platform reads this once, as it connects to the display.
constexpr char NoSharedImagesVariable[] = "QT_XCB_NO_MITSHM";

QString messageOf(std::exception_ptr failure, QString* kind)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        if (kind)
            *kind = QString::fromLatin1(e.ClassName());
        return e.Message();
    } catch (const std::exception& e) {
        if (kind)
            *kind = QString::fromLatin1(typeid(e).name());
        return QString::fromUtf8(e.what());
    } catch (...) {
        if (kind)
            *kind = QStringLiteral("unknown");
        return QStringLiteral("An unknown failure occurred");
    }
}

bool isAbort(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const EAbort&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

int& TApplication::beforeDisplayConnection(int& argc)
{
    // On X11 the window's pixels reach the server through the socket rather
    // than through a shared memory image. With a shared image, Qt makes a
    // round trip to the server before it paints over a part it sent last
    // time, so that the server is done reading it; the position label is
    // repainted in the same place on every pass of the segment loop, and
    // every pass would wait for the server and wake Qt's X reader thread.
    // Through the socket the label costs a few kilobytes a pass and no reply;
    // a whole window's repaint, which is rare, sends its pixels once, a few
    // hundred kilobytes for the main window. A value the user set stands.
    // It is set here, before Qt starts any thread, and left set: changing
    // the environment while other threads may read it is a race, and the
    // program starts no other programs that would inherit it.
    if (!qEnvironmentVariableIsSet(NoSharedImagesVariable))
        qputenv(NoSharedImagesVariable, "1");
    return argc;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(beforeDisplayConnection(argc), argv)
{
    Application = this;
    title_ = TitleFromFileName(QFileInfo(applicationFilePath()).fileName());
    // The windows decide themselves what closing them means.
    setQuitOnLastWindowClosed(false);
    setStyle(new HintStyle());
    // The layout fonts are named as designed; these families stand in for them.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"));
}

TApplication::~TApplication()
{
    Shutdown();
    Application = nullptr;
}

QString TApplication::TitleFromFileName(const QString& fileName)
{
    QString title = fileName.section(QLatin1Char('.'), 0, 0);
    if (title.size() > 1)
        title = title.left(1) + title.mid(1).toLower();
    return title;
}

void TApplication::SetIcon(const QIcon& icon)
{
    icon_ = icon;
    setWindowIcon(icon);
}

void TApplication::AddForm(QWidget* form) { forms_.push_back(form); }

void TApplication::Run()
{
    if (QWidget* main = MainForm(); main && !EndingNow())
        main->show();
    while (!terminated_ && !EndingNow()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // Outside exec() nobody else delivers deleteLater() requests.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void TApplication::Shutdown()
{
    for (QWidget* form : forms_)
        form->hide();
    QToolTip::hideText();
    while (!forms_.empty()) {
        delete forms_.back();
        forms_.pop_back();
    }
}

void TApplication::Terminate() { QCoreApplication::postEvent(this, new QEvent(QuitRequestEvent)); }

void TApplication::EndNow(int exitStatus)
{
    if (EndingNow())
        return;
    endStatus_ = exitStatus;
    closeModalDialogs();
}

void TApplication::closeModalDialogs()
{
    // A modal dialog (an error box, the file dialog) runs a loop of its own;
    // rejecting it ends that loop, and the handler that opened it returns.
    // The innermost goes first, then the one it was modal over, if any.
    while (QWidget* modal = activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (activeModalWidget() == modal)
            break; // it will not close; the process ends when its loop does
    }
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::WaitAndProcessMessages(std::chrono::milliseconds maxWait)
{
    // Waits nested inside this one share the timer, at the shortest bound
    // any of them asked for; an outermost wait sets it to its own bound.
    const int interval = static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(maxWait.count(), 0, std::numeric_limits<int>::max()));
    if (!wakeUpTimer_.isActive() || interval < wakeUpIntervalMs_ || (waiting_ == 0 && interval != wakeUpIntervalMs_)) {
        wakeUpTimer_.start(interval, Qt::PreciseTimer, this);
        wakeUpIntervalMs_ = interval;
    }
    ++waiting_;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    --waiting_;
}

std::chrono::milliseconds TApplication::DisplayInterval()
{
    constexpr double ShortestMs = 10.0;
    constexpr double LongestMs = 17.0;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double rate = screen ? screen->refreshRate() : 0.0;
    const double interval = rate > 0 ? 1000.0 / rate : LongestMs;
    return std::chrono::milliseconds(std::lround(std::clamp(interval, ShortestMs, LongestMs)));
}

void TApplication::timerEvent(QTimerEvent* event)
{
    // The wake-up timer's only work is to end a wait; with none left it stops.
    if (event->timerId() != wakeUpTimer_.timerId()) {
        QApplication::timerEvent(event);
        return;
    }
    if (waiting_ == 0)
        wakeUpTimer_.stop();
}

bool TApplication::event(QEvent* event)
{
    if (event->type() == QuitRequestEvent) {
        terminated_ = true;
        // A box or dialog open would hold the end until someone closed it.
        closeModalDialogs();
        return true;
    }
    return QApplication::event(event);
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    if (event->type() == QEvent::ToolTip && receiver->isWidgetType()) {
        // Hints hide after a fixed pause, whatever their length.
        auto* widget = static_cast<QWidget*>(receiver);
        if (!widget->toolTip().isEmpty()) {
            auto* help = static_cast<QHelpEvent*>(event);
            QToolTip::showText(help->globalPos(), widget->toolTip(), widget, QRect(), HintHidePauseMs);
            return true;
        }
    }
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(std::current_exception());
        return true;
    }
}

void TApplication::HandleException(std::exception_ptr failure)
{
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    if (isAbort(failure))
        return;
    showMessageBox(title_, WithFullStop(messageOf(failure, nullptr)));
}

void TApplication::ShowStartupFailure(std::exception_ptr failure)
{
    QString kind;
    const QString message = messageOf(failure, &kind);
    const QString text = QStringLiteral("Exception %1 in module %2.\n%3")
                             .arg(kind, QFileInfo(applicationFilePath()).fileName(), WithFullStop(message));
    showMessageBox(QStringLiteral("Application Error"), text);
}

QString TApplication::WithFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

void TApplication::showMessageBox(const QString& caption, const QString& text)
{
    if (EndingNow()) {
        // A box now would hold up the end: the text goes to the log instead.
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
        return;
    }
    if (openReport_) {
        // The box's own loop brought this failure: it joins that box.
        ++openReport_->more;
        openReport_->last = text;
        if (openReport_->box)
            openReport_->box->setText(openReport_->Text());
        return;
    }
    openReport_.emplace();
    openReport_->first = text;
    const auto closed = qScopeGuard([this] { openReport_.reset(); });
    if (messageBoxHandler_) {
        messageBoxHandler_(caption, text);
        return;
    }
    QWidget* active = activeWindow();
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, active);
    box.setWindowModality(Qt::ApplicationModal);
    openReport_->box = &box;
    box.exec();
    if (active)
        active->activateWindow();
}

QString TApplication::OpenReportText() const { return openReport_ ? openReport_->Text() : QString(); }

QString TApplication::OpenReport::Text() const
{
    if (more == 0)
        return first;
    const QString since = more == 1 ? QStringLiteral("1 more failure since:")
                                    : QStringLiteral("%1 more failures since; the last:").arg(more);
    return first + QStringLiteral("\n\n") + since + QLatin1Char('\n') + last;
}

} // namespace hollisk::forms
