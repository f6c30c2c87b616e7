#include "bench/desktop_session.h"

#include "bench/processes.h"

#include <QThread>

#include <filesystem>
#include <stdexcept>

namespace hollisk::bench {

namespace {

void started(QProcess& process, const char* what)
{
    if (!process.waitForStarted(10000))
        throw std::runtime_error(std::string("cannot start ") + what + ": " + process.errorString().toStdString());
}

// The first line a server prints once it is ready: Xvfb its display number,
// dbus-daemon its address.
QString firstLine(QProcess& process, const char* what)
{
    for (int i = 0; i < 100 && !process.canReadLine(); ++i)
        if (!process.waitForReadyRead(100) && process.state() != QProcess::Running)
            break;
    if (!process.canReadLine())
        throw std::runtime_error(std::string(what) + " never said it was ready");
    return QString::fromUtf8(process.readLine()).trimmed();
}

QString pulseSocket(const std::string& workDir) { return QString::fromStdString(workDir + "/desktop-pulse.socket"); }

} // namespace

DesktopSession::DesktopSession(const std::string& workDir)
{
    const std::string runtime = workDir + "/desktop-runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime));
    // Nothing the players remember (positions, window sizes) carries over from run to run.
    environment_.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    environment_.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment_.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Set before the bus starts, so that what it starts plays on our server too.
    environment_.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + pulseSocket(workDir));
    try {
        startX(workDir);
        startSound(workDir);
    } catch (...) {
        for (QProcess* process : {&sound_, &bus_, &windowManager_, &x_})
            End(*process);
        throw;
    }
}

DesktopSession::~DesktopSession()
{
    for (QProcess* process : {&sound_, &bus_, &windowManager_, &x_})
        End(*process);
}

void DesktopSession::startX(const std::string& workDir)
{
    x_.setProcessEnvironment(environment_);
    x_.setStandardErrorFile(QString::fromStdString(workDir + "/xvfb.log"));
    // -displayfd picks a free display and prints its number once it serves.
    x_.start(QStringLiteral("Xvfb"),
             {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
              QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
              QStringLiteral("-noreset")});
    started(x_, "Xvfb");
    environment_.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + firstLine(x_, "Xvfb"));

    bus_.setProcessEnvironment(environment_);
    bus_.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    started(bus_, "dbus-daemon");
    environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), firstLine(bus_, "dbus-daemon"));

    windowManager_.setProcessEnvironment(environment_);
    windowManager_.setStandardErrorFile(QString::fromStdString(workDir + "/openbox.log"));
    windowManager_.start(QStringLiteral("openbox"), {});
    started(windowManager_, "openbox");
    // It takes over the screen in a moment; nothing tells when.
    QThread::msleep(500);
}

void DesktopSession::startSound(const std::string& workDir)
{
    sound_.setProcessEnvironment(environment_);
    sound_.setStandardErrorFile(QString::fromStdString(workDir + "/pulseaudio.log"));
    sound_.start(QStringLiteral("pulseaudio"),
                 {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                  QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=no"),
                  QStringLiteral("--log-target=stderr"), QStringLiteral("-L"),
                  QStringLiteral("module-null-sink sink_name=hollisk_bench rate=44100 channels=2"),
                  QStringLiteral("-L"),
                  QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + pulseSocket(workDir)});
    started(sound_, "pulseaudio");
    for (int i = 0; i < 100; ++i) {
        if (runTool(QStringLiteral("pactl"), {QStringLiteral("info")}))
            return;
        if (sound_.state() != QProcess::Running)
            break;
        QThread::msleep(100);
    }
    throw std::runtime_error("pulseaudio never answered (see pulseaudio.log)");
}

bool DesktopSession::runTool(const QString& program, const QStringList& arguments, int timeoutMs,
                             QByteArray* output) const
{
    QProcess tool;
    tool.setProcessEnvironment(environment_);
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(program, arguments);
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = tool.readAllStandardOutput();
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

} // namespace hollisk::bench
