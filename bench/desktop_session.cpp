#include "bench/desktop_session.h"

#include "bench/processes.h"

#include <QThread>

#include <filesystem>
#include <fstream>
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

// PulseAudio's socket is named on its command line; pipewire-pulse serves
// its default, pulse/native in the runtime folder.
QString pulseSocket(const std::string& workDir, const std::string& runtime, SoundServer server)
{
    return QString::fromStdString(server == SoundServer::PulseAudio ? workDir + "/desktop-pulse.socket"
                                                                    : runtime + "/pulse/native");
}

// The last word of the first line of a program's --version that holds
// `marker`.
std::string versionWord(const QString& program, const QString& marker)
{
    QProcess process;
    process.start(program, {QStringLiteral("--version")});
    if (!process.waitForFinished(5000) || process.exitCode() != 0)
        return {};
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.contains(marker))
            return line.trimmed().section(QLatin1Char(' '), -1).toStdString();
    return {};
}

// PipeWire's own configuration with a fragment on top: the graph runs at
// the recordings' 44.1 kHz, so nothing is resampled on the way to the
// monitor, and the null sink is one of its objects.
constexpr const char* PipeWireFragment = R"(context.properties = {
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
}
context.objects = [
    { factory = adapter
        args = {
            factory.name   = support.null-audio-sink
            node.name      = hollisk_bench
            media.class    = Audio/Sink
            audio.rate     = 44100
            audio.channels = 2
            audio.position = [ FL FR ]
            object.linger  = true
        }
    }
]
)";

} // namespace

const char* NameOf(SoundServer server) { return server == SoundServer::PulseAudio ? "PulseAudio" : "PipeWire"; }

std::string VersionOf(SoundServer server)
{
    const std::string name = NameOf(server);
    if (server == SoundServer::PulseAudio) {
        const std::string version = versionWord(QStringLiteral("pulseaudio"), QStringLiteral("pulseaudio"));
        return version.empty() ? name : name + " " + version;
    }
    const std::string pipewire = versionWord(QStringLiteral("pipewire"), QStringLiteral("Linked with"));
    const std::string wireplumber = versionWord(QStringLiteral("wireplumber"), QStringLiteral("Linked with"));
    if (pipewire.empty() || wireplumber.empty())
        return name;
    return name + " " + pipewire + " with WirePlumber " + wireplumber;
}

DesktopSession::DesktopSession(const std::string& workDir, SoundServer server)
{
    // Each server has a runtime folder of its own, empty at the start.
    const std::string runtime =
        workDir + "/desktop-runtime-" + QString::fromLatin1(NameOf(server)).toLower().toStdString();
    std::filesystem::remove_all(runtime);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime));
    // Nothing the players remember (positions, window sizes) carries over from run to run.
    environment_.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    environment_.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment_.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Set before the bus starts, so that what it starts plays on our server too.
    environment_.insert(QStringLiteral("PULSE_SERVER"),
                        QStringLiteral("unix:") + pulseSocket(workDir, runtime, server));
    try {
        startX(workDir);
        if (server == SoundServer::PulseAudio)
            startPulseAudio(workDir);
        else
            startPipeWire(workDir);
    } catch (...) {
        end();
        throw;
    }
}

DesktopSession::~DesktopSession() { end(); }

void DesktopSession::end()
{
    // The sound server's processes in the reverse order of their start.
    for (auto process = sound_.rbegin(); process != sound_.rend(); ++process)
        End(**process);
    for (QProcess* process : {&bus_, &windowManager_, &x_})
        End(*process);
}

std::vector<pid_t> DesktopSession::soundServer() const
{
    std::vector<pid_t> pids;
    for (const auto& process : sound_)
        pids.push_back(static_cast<pid_t>(process->processId()));
    return pids;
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

QProcess& DesktopSession::startSound(const QString& program, const QStringList& arguments,
                                     const QProcessEnvironment& environment, const std::string& logPath)
{
    QProcess& process = *sound_.emplace_back(std::make_unique<QProcess>());
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(QString::fromStdString(logPath));
    process.start(program, arguments);
    started(process, program.toUtf8().constData());
    return process;
}

// The server answers once pactl finds it and its null sink is the default
// sink; under PipeWire that default is WirePlumber's, so it also shows that
// the session manager is at work.
void DesktopSession::waitForSound(const std::string& what, const std::string& logs)
{
    for (int i = 0; i < 100; ++i) {
        QByteArray info;
        if (runTool(QStringLiteral("pactl"), {QStringLiteral("info")}, 5000, &info) &&
            info.contains("Default Sink: hollisk_bench"))
            return;
        for (const auto& process : sound_)
            if (process->state() != QProcess::Running)
                throw std::runtime_error(what + " ended (see " + logs + ")");
        QThread::msleep(100);
    }
    throw std::runtime_error(what + " never answered with its null sink (see " + logs + ")");
}

void DesktopSession::startPulseAudio(const std::string& workDir)
{
    const std::string runtime = environment_.value(QStringLiteral("XDG_RUNTIME_DIR")).toStdString();
    startSound(QStringLiteral("pulseaudio"),
               {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=no"),
                QStringLiteral("--log-target=stderr"), QStringLiteral("-L"),
                QStringLiteral("module-null-sink sink_name=hollisk_bench rate=44100 channels=2"), QStringLiteral("-L"),
                QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") +
                    pulseSocket(workDir, runtime, SoundServer::PulseAudio)},
               environment_, workDir + "/pulseaudio.log");
    waitForSound("pulseaudio", "pulseaudio.log");
}

void DesktopSession::startPipeWire(const std::string& workDir)
{
    // The servers read their configuration and keep their state (WirePlumber
    // restores streams' volumes and default nodes) in folders of their own,
    // new for each session; the players keep the usual ones.
    const std::string config = workDir + "/pipewire-config";
    const std::string state = workDir + "/pipewire-state";
    std::filesystem::remove_all(config);
    std::filesystem::remove_all(state);
    std::filesystem::create_directories(config + "/pipewire/pipewire.conf.d");
    std::filesystem::create_directories(state);
    std::ofstream(config + "/pipewire/pipewire.conf.d/hollisk-bench.conf") << PipeWireFragment;
    QProcessEnvironment servers = environment_;
    servers.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config));
    servers.insert(QStringLiteral("XDG_STATE_HOME"), QString::fromStdString(state));

    startSound(QStringLiteral("pipewire"), {}, servers, workDir + "/pipewire.log");
    // The others connect to its socket, there once it listens.
    const std::string socket = environment_.value(QStringLiteral("XDG_RUNTIME_DIR")).toStdString() + "/pipewire-0";
    for (int i = 0; i < 100 && !std::filesystem::exists(socket) && sound_.back()->state() == QProcess::Running; ++i)
        QThread::msleep(50);
    if (!std::filesystem::exists(socket))
        throw std::runtime_error("pipewire never made its socket (see pipewire.log)");
    startSound(QStringLiteral("wireplumber"), {}, servers, workDir + "/wireplumber.log");
    startSound(QStringLiteral("pipewire-pulse"), {}, servers, workDir + "/pipewire-pulse.log");
    waitForSound("pipewire, wireplumber or pipewire-pulse", "pipewire.log, wireplumber.log, pipewire-pulse.log");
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
