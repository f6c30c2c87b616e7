#pragma once

#include <QProcess>
#include <QProcessEnvironment>

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace hollisk::bench {

// A desktop of our own for one player at a time: an X server (Xvfb) with a
// window manager (openbox), a session bus, and a PulseAudio server whose one
// sink is a null sink at 44.1 kHz stereo, on sockets in the work folder.
// Everything is started by the constructor (which throws when a part cannot
// start) and ended by the destructor, so no server outlives the benchmark.
class DesktopSession {
public:
    explicit DesktopSession(const std::string& workDir);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // This process's environment with the display, the bus and the sound
    // server set, for the players.
    QProcessEnvironment environment() const { return environment_; }
    pid_t xServer() const { return static_cast<pid_t>(x_.processId()); }
    pid_t soundServer() const { return static_cast<pid_t>(sound_.processId()); }
    // The null sink's monitor, which parecord records.
    static std::string monitor() { return "hollisk_bench.monitor"; }

    // Runs a program of the session to its end (pactl, gdbus); true when it
    // ends with 0 within the time.
    bool runTool(const QString& program, const QStringList& arguments, int timeoutMs = 5000,
                 QByteArray* output = nullptr) const;

private:
    void startX(const std::string& workDir);
    void startSound(const std::string& workDir);

    QProcessEnvironment environment_;
    QProcess x_;
    QProcess windowManager_;
    QProcess bus_;
    QProcess sound_;
};

} // namespace hollisk::bench
