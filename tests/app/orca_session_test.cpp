// A blind transcriber's session with the real program and the real screen
// reader: Orca on a desktop of the test's own (Xvfb, openbox, a session bus,
// the accessibility bus), speaking through speech-dispatcher's silent
// module. The window is driven with the keyboard, and what Orca spoke is read
// from its debug log.
#include "tests/support/wav_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

#include <sys/types.h>

namespace {

const QString Hollisk = QStringLiteral(HOLLISK_EXECUTABLE);

// The desktop, Orca and the program, each started once its part before it
// answers, and all ended with the object.
class OrcaSession {
public:
    OrcaSession() = default;
    ~OrcaSession()
    {
        // The program and Orca first, the servers they use after; what each
        // started before it, so that no Orca outlives the session.
        for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
            QProcess& process = **it;
            if (process.state() == QProcess::NotRunning)
                continue;
            endChildren(static_cast<pid_t>(process.processId()));
            process.terminate();
            if (!process.waitForFinished(3000)) {
                process.kill();
                process.waitForFinished();
            }
        }
    }
    OrcaSession(const OrcaSession&) = delete;
    OrcaSession& operator=(const OrcaSession&) = delete;

    // Empty when every part started, else what did not.
    QString Start(const QString& recording)
    {
        if (!home_.isValid())
            return QStringLiteral("no work folder");
        const QString root = home_.path();
        for (const char* folder : {"home", "config/speech-dispatcher", "runtime", "cache", "data"})
            QDir(root).mkpath(QLatin1String(folder));
        QFile::setPermissions(root + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Speech goes to the module that makes no sound; Orca logs it all the same.
        QFile speechd(root + QStringLiteral("/config/speech-dispatcher/speechd.conf"));
        if (!speechd.open(QIODevice::WriteOnly))
            return QStringLiteral("no speech-dispatcher settings");
        speechd.write("AddModule \"dummy\" \"sd_dummy\" \"\"\nDefaultModule dummy\n");
        speechd.close();

        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
        environment_.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        environment_.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        environment_.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment_.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));

        // The X server picks a free display and says which.
        QProcess& x =
            start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        const QString display = firstLine(x);
        if (display.isEmpty())
            return QStringLiteral("Xvfb gave no display");
        environment_.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + display);

        QProcess& bus =
            start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        const QString address = firstLine(bus);
        if (address.isEmpty())
            return QStringLiteral("dbus-daemon gave no address");
        environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);

        start(QStringLiteral("openbox"), {});
        start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
        log_ = root + QStringLiteral("/orca.log");
        // Orca declines to start while a process named "orca" runs for the
        // user anywhere, as the user's own screen reader may; this one has a
        // desktop and buses of its own, so its search for one finds none.
        QDir(root).mkpath(QStringLiteral("bin"));
        QFile pgrep(root + QStringLiteral("/bin/pgrep"));
        if (!pgrep.open(QIODevice::WriteOnly))
            return QStringLiteral("no stand-in for pgrep");
        pgrep.write("#!/bin/sh\nexit 1\n");
        pgrep.close();
        pgrep.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment orcaEnvironment = environment_;
        orcaEnvironment.insert(QStringLiteral("PATH"),
                               root + QStringLiteral("/bin:") + environment_.value(QStringLiteral("PATH")));
        // Its log goes to a terminal, where each line is written at once, not
        // in blocks as to a file; script(1) keeps what the terminal shows.
        start(QStringLiteral("script"),
              {QStringLiteral("--quiet"), QStringLiteral("--flush"), QStringLiteral("--command"),
               QStringLiteral("exec orca --debug-file=/dev/stdout"), log_},
              orcaEnvironment);
        if (!WaitForSpeech(0, {QStringLiteral("Screen reader on")}, 30000)) {
            home_.setAutoRemove(false);
            return QStringLiteral("Orca did not start; its logs are in ") + root;
        }

        QProcessEnvironment programEnvironment = environment_;
        programEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        programEnvironment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        QProcess& program = start(Hollisk, {recording}, programEnvironment);
        if (!program.waitForStarted())
            return QStringLiteral("the program did not start");
        return {};
    }

    // Every phrase Orca spoke so far, from its log, in order.
    QStringList Speech(qsizetype from) const
    {
        // "SPEECH OUTPUT: 'Load push button.'{'established': False}", the
        // voice named after the text where it is not the default one.
        static const QRegularExpression spoken(QStringLiteral("SPEECH OUTPUT: '(.*)'(?: voice=\\w+)? ?\\{"));
        QFile file(log_);
        QStringList phrases;
        if (!file.open(QIODevice::ReadOnly))
            return phrases;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QRegularExpressionMatch match = spoken.match(QString::fromUtf8(line));
            if (match.hasMatch())
                phrases << match.captured(1);
        }
        return phrases.mid(from);
    }

    // Waits, within the bound, until Orca has spoken each of the phrases, in
    // order, after the first `from` phrases; each phrase is a part of
    // something spoken.
    bool WaitForSpeech(qsizetype from, const QStringList& phrases, int boundMs = 15000) const
    {
        QElapsedTimer timer;
        timer.start();
        while (!spokenInOrder(Speech(from), phrases)) {
            if (timer.elapsed() > boundMs)
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    // Types the keys into the window with the focus.
    bool Press(const QStringList& keys)
    {
        if (keys.isEmpty())
            return true;
        QProcess xdotool;
        xdotool.setProcessEnvironment(environment_);
        xdotool.start(QStringLiteral("xdotool"),
                      QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150")} + keys);
        return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
    }

private:
    static bool spokenInOrder(const QStringList& spoken, const QStringList& phrases)
    {
        qsizetype next = 0;
        for (const QString& phrase : phrases) {
            while (next < spoken.size() && !spoken[next].contains(phrase))
                ++next;
            if (next == spoken.size())
                return false;
            ++next;
        }
        return true;
    }

    QProcess& start(const QString& program, const QStringList& arguments)
    {
        return start(program, arguments, environment_);
    }

    QProcess& start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setStandardErrorFile(home_.path() + QLatin1Char('/') + QFileInfo(program).fileName() +
                                      QStringLiteral(".log"));
        // Only the servers' first lines are read: anything else unread would
        // fill the pipe and hold its writer up.
        if (!readsFirstLine(program))
            process->setStandardOutputFile(QProcess::nullDevice());
        process->start(program, arguments);
        processes_.push_back(std::move(process));
        return *processes_.back();
    }

    static bool readsFirstLine(const QString& program)
    {
        return program == QStringLiteral("Xvfb") || program == QStringLiteral("dbus-daemon");
    }

    // Ends the processes the process started, within a bound.
    static void endChildren(pid_t parent)
    {
        QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
        if (!file.open(QIODevice::ReadOnly))
            return;
        std::vector<pid_t> children;
        for (const QByteArray& pid : file.readAll().split(' ')) {
            if (!pid.trimmed().isEmpty())
                children.push_back(static_cast<pid_t>(pid.trimmed().toLong()));
        }
        for (pid_t child : children)
            ::kill(child, SIGTERM);
        QElapsedTimer timer;
        timer.start();
        for (pid_t child : children) {
            while (::kill(child, 0) == 0 && timer.elapsed() < 10000)
                QThread::msleep(20);
            ::kill(child, SIGKILL);
        }
    }

    static QString firstLine(QProcess& process)
    {
        QElapsedTimer timer;
        timer.start();
        while (!process.canReadLine() && process.state() != QProcess::NotRunning && timer.elapsed() < 10000)
            process.waitForReadyRead(200);
        return QString::fromUtf8(process.readLine()).trimmed();
    }

    QTemporaryDir home_;
    QProcessEnvironment environment_;
    QString log_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

QStringList Strings(const std::vector<const char*>& texts)
{
    QStringList strings;
    for (const char* text : texts)
        strings << QString::fromUtf8(text);
    return strings;
}

bool Installed(const char* program)
{
    return !QStandardPaths::findExecutable(QLatin1String(program)).isEmpty() ||
        QFileInfo::exists(QLatin1String(program));
}

TEST(OrcaSession, ATranscriberHearsTheFileTheRunThePositionTheMenuAndTheSpeed)
{
    for (const char* program : {"orca", "script", "Xvfb", "openbox", "xdotool", "dbus-daemon", "speech-dispatcher",
                                "/usr/libexec/at-spi-bus-launcher"}) {
        if (!Installed(program))
            GTEST_SKIP() << program << " is not installed";
    }
    hollisk::testing::WavFixture files;
    const std::string recording = files.MakeWav("talk.wav", 75000);
    OrcaSession session;
    const QString failure = session.Start(QString::fromStdString(recording));
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    // The file loads as the window shows and takes the focus, in either
    // order: its name and length are heard, and the focused button.
    ASSERT_TRUE(session.WaitForSpeech(0, Strings({"talk.wav, 1 minute 15 seconds"})))
        << "heard:\n"
        << session.Speech(0).join(QLatin1Char('\n')).toStdString();
    // On a loaded machine the window can take the focus before Qt's bridge
    // to the screen reader is up, and that first focus is then never sent;
    // the focus coming back to Load is heard.
    if (!session.WaitForSpeech(0, Strings({"Load push button"}), 5000)) {
        const qsizetype before = session.Speech(0).size();
        ASSERT_TRUE(session.Press({QStringLiteral("Tab"), QStringLiteral("shift+Tab")}));
        ASSERT_TRUE(session.WaitForSpeech(before, Strings({"Load push button"})))
            << "heard:\n"
            << session.Speech(0).join(QLatin1Char('\n')).toStdString();
    }

    // Each step's last key is the one whose result is awaited: Orca may pass
    // over a focus that moves on at once, so the keys before it have none.
    struct Step {
        const char* what;
        std::vector<const char*> keys;
        std::vector<const char*> heard; // in this order, among whatever else is said
        bool firstRun = false; // the steps from the first run's start to its end
    };
    const Step steps[] = {
        {"with no run, the position is the start selector's", {"ctrl+p"}, {"0 seconds"}},
        {"to Play", {"Tab"}, {"Play push button"}},
        {"the run's start", {"space"}, {"playing"}, true},
        {"the position and the play during the run", {"ctrl+p"}, {"play 1 of 3"}, true},
        {"a speed change", {"ctrl+minus"}, {"speed 0.95"}, true},
        {"the menu from the Menu key, with its first item's shortcut", {"Menu"}, {"Slower Ctrl+-"}, true},
        {"an item's shortcut", {"Up"}, {"Say Position Ctrl+P"}, true},
        // Down from the last item: round to the first, then the speeds'
        // items, which come first in the menu, to the one between 0.9× and 1.0×.
        {"the speed between the listed ones, checked",
         {"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down"},
         {"0.95× checked"},
         true},
        {"the menu from Shift+F10", {"Escape", "shift+F10"}, {"Slower Ctrl+-"}, true},
        {"another item's shortcut", {"Down"}, {"Faster Ctrl++"}, true},
        {"to Cancel?", {"Escape", "Tab"}, {"Cancel? check box"}, true},
        {"the run's end", {"space"}, {"stopped"}, true},
        {"the start selector's value as a time",
         {"Tab", "Tab", "Tab", "Tab", "Tab"},
         {"User Start Position Selector, 0 seconds scroll bar"}},
        {"a move of the selector", {"Right"}, {"1 second"}},
        {"the selector at the end of the recording", {"End"}, {"1 minute 15 seconds"}},
        {"with no run, the selector's time on request", {"ctrl+p"}, {"1 minute 15 seconds"}},
        {"to Play again", {"Tab", "Tab"}, {"Play push button"}},
        // Its start and end come at once: the screen reader says the latter.
        {"a run from the end ends at once", {"space"}, {"end of recording"}},
        // Nothing sounds now: a timestamp is the start selector's.
        {"a timestamp copied", {"ctrl+t"}, {"copied 00:01:15"}},
        {"a segment back", {"ctrl+Left"}, {"back to 1 minute 12 seconds"}},
        {"a segment forward", {"ctrl+Right"}, {"forward to 1 minute 15 seconds"}},
        {"the Go To box", {"ctrl+g"}, {"Go To Time"}},
        {"a text that is not a time, in the box", {"x", "Return"}, {"is not a time"}},
        {"the box closed, back at Play", {"Escape"}, {"Play push button"}},
        {"to About", {"Tab", "Tab", "Tab", "Tab", "Tab"}, {"About push button"}},
        {"the About window", {"space"}, {"About", "OK push button"}},
        {"the file in the title as the window gets the focus back",
         {"space"},
         {"talk.wav - Hollisk Transcription Tool (0.95×)"}},
    };
    // Where in the speech the first run's steps begin and end.
    qsizetype runFrom = -1;
    qsizetype runTo = -1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const qsizetype began = session.Speech(0).size();
        if (step.firstRun && runFrom < 0)
            runFrom = began;
        if (!step.firstRun && runFrom >= 0 && runTo < 0)
            runTo = began;
        ASSERT_TRUE(session.Press(Strings(step.keys)));
        ASSERT_TRUE(session.WaitForSpeech(began, Strings(step.heard)))
            << "heard:\n"
            << session.Speech(began).join(QLatin1Char('\n')).toStdString();
    }
    // The first run's start was heard once while it went on, and its end
    // once in the whole session: nothing else talks over the recording.
    const QStringList afterStart = session.Speech(runFrom);
    EXPECT_EQ(afterStart.mid(0, runTo - runFrom).count(QStringLiteral("playing.")), 1);
    EXPECT_EQ(afterStart.count(QStringLiteral("stopped.")), 1);
}

} // namespace
