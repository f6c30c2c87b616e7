#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hollisk::bench {

struct ChildOptions {
    std::vector<std::string> argv;
    // Set in the child's environment on top of this process's own.
    std::vector<std::pair<std::string, std::string>> environment;
    // Where the child's standard error goes; empty for /dev/null.
    std::string stderrPath;
    // Whether its standard output is kept for readOutput(); otherwise it goes to /dev/null.
    bool captureOutput = true;
};

// One program started with posix_spawn. The destructor ends it if it still
// runs, so no benchmark leaves a player behind.
class ChildProcess {
public:
    // Throws std::runtime_error when the program cannot be started.
    explicit ChildProcess(const ChildOptions& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // MonotonicNs() just before the spawn.
    std::int64_t startedNs() const { return startedNs_; }

    // Everything the child writes to its standard output until it closes it,
    // or until the timeout, when the child is killed.
    std::string readOutput(std::chrono::milliseconds timeout);

    bool running();
    // Its exit code, or 128 + the signal that ended it.
    int wait();
    // SIGTERM, then SIGKILL if it has not ended within a second.
    int terminate();

private:
    pid_t pid_ = -1;
    int outputFd_ = -1;
    int status_ = -1;
    std::int64_t startedNs_ = 0;
};

// Runs a program to its end and returns its standard output; throws
// std::runtime_error, quoting the end of its standard error, when it fails.
std::string RunToEnd(const ChildOptions& options, std::chrono::milliseconds timeout);

} // namespace hollisk::bench
