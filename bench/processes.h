#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace hollisk::bench {

// This process's environment with the given variables set on top.
QProcessEnvironment EnvironmentWith(const std::vector<std::pair<QString, QString>>& variables);

// Starts a program with its standard input empty and its standard error
// appended to `logPath` (or dropped when empty); throws std::runtime_error
// when it cannot start.
void Start(QProcess& process, const std::string& program, const QStringList& arguments,
           const QProcessEnvironment& environment, const std::string& logPath);

// Runs a program to its end and returns its standard output; throws
// std::runtime_error, quoting the end of its log, when it fails or times out.
std::string RunToEnd(const std::string& program, const QStringList& arguments, const QProcessEnvironment& environment,
                     const std::string& logPath, std::chrono::milliseconds timeout);

// hyperfine's median wall time of `command` over `runs` runs after one
// warm-up, in ms: from its start to its end. Without a shell unless asked
// for; with one, hyperfine takes the shell's own start off.
double HyperfineMedianMs(const QString& command, int runs, const QProcessEnvironment& environment,
                         const std::string& workDir, bool shell = false);

// SIGTERM, then SIGKILL if it has not ended within a few seconds.
void End(QProcess& process);

// A started program that is ended when it goes out of scope, so that no
// benchmark leaves a player behind.
class Child {
public:
    Child(const std::string& program, const QStringList& arguments, const QProcessEnvironment& environment,
          const std::string& logPath);
    ~Child() { End(process_); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    QProcess& process() { return process_; }
    pid_t pid() const { return static_cast<pid_t>(process_.processId()); }
    // MonotonicNs() just before the start.
    std::int64_t startedNs() const { return startedNs_; }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
    std::int64_t startedNs_ = 0;
};

} // namespace hollisk::bench
