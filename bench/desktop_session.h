#pragma once

#include <QProcess>
#include <QProcessEnvironment>

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace hollisk::bench {

// The sound servers a desktop can have: PulseAudio itself, or PipeWire with
// WirePlumber linking the streams and pipewire-pulse speaking PulseAudio's
// protocol to the players.
enum class SoundServer { PulseAudio, PipeWire };

// "PulseAudio", "PipeWire".
const char* NameOf(SoundServer server);
// The installed version, e.g. "PulseAudio 16.1" or "PipeWire 0.3.65 with
// WirePlumber 0.4.13"; just the name when it cannot be asked.
std::string VersionOf(SoundServer server);

// A desktop of our own for one player at a time: an X server (Xvfb) with a
// window manager (openbox), a session bus, and a sound server whose one sink
// is a null sink at 44.1 kHz stereo, named the same on either server, on
// sockets in the work folder. Everything is started by the constructor
// (which throws when a part cannot start) and ended by the destructor, so no
// server outlives the benchmark.
class DesktopSession {
public:
    DesktopSession(const std::string& workDir, SoundServer server);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // This process's environment with the display, the bus and the sound
    // server set, for the players.
    QProcessEnvironment environment() const { return environment_; }
    pid_t xServer() const { return static_cast<pid_t>(x_.processId()); }
    // Every process of the sound server: pulseaudio; or pipewire, wireplumber
    // and pipewire-pulse.
    std::vector<pid_t> soundServer() const;
    // The null sink's monitor, which parecord records.
    static std::string monitor() { return "hollisk_bench.monitor"; }

    // Runs a program of the session to its end (pactl, gdbus); true when it
    // ends with 0 within the time.
    bool runTool(const QString& program, const QStringList& arguments, int timeoutMs = 5000,
                 QByteArray* output = nullptr) const;

private:
    void startX(const std::string& workDir);
    void startPulseAudio(const std::string& workDir);
    void startPipeWire(const std::string& workDir);
    QProcess& startSound(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                         const std::string& logPath);
    void waitForSound(const std::string& what, const std::string& logs);
    void end();

    QProcessEnvironment environment_;
    QProcess x_;
    QProcess windowManager_;
    QProcess bus_;
    std::vector<std::unique_ptr<QProcess>> sound_; // in the order they started
};

} // namespace hollisk::bench
