/*
 * Starts a child program with posix_spawnp, collects its standard output through a pipe, and ends
 * and reaps it. The constructor leaves the pid and the pipe's read end for the other methods. Both
 * running() and wait() can reap the child; a status_ of 0 or more then records its exit code and
 * keeps them from waiting for that pid again. RunToEnd reads the output to its end, waits, and
 * turns a nonzero code into an exception.
 */
#include "bench/child_process.h"

#include "bench/process_stats.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace hollisk::bench {

namespace {

std::vector<std::string> mergedEnvironment(const std::vector<std::pair<std::string, std::string>>& overrides)
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Splits at the first '=', so "A=b=c" is the name A with the value "b=c". An entry without
        // one is dropped.
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : overrides)
        variables[name] = value;
    std::vector<std::string> merged;
    for (const auto& [name, value] : variables)
        merged.push_back(name + "=" + value);
    return merged;
}

// The pointers lead into the strings themselves, so the vector must stay alive and unchanged until
// the spawn. The closing null marks the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // As shells report it: a child killed by SIGKILL, signal 9, gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

std::string tailOf(const std::string& path)
{
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeps the last 600 bytes at most; a file that cannot be opened gives an empty text.
    return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

} // namespace

ChildProcess::ChildProcess(const ChildOptions& options)
{
    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the child, while the copy that dup2 makes as its
    // standard output stays open.
    if (options.captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.captureOutput)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string errorPath = options.stderrPath.empty() ? "/dev/null" : options.stderrPath;
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);

    std::vector<std::string> arguments = options.argv;
    std::vector<std::string> environment = mergedEnvironment(options.environment);
    std::vector<char*> argumentPointers = pointersTo(arguments);
    std::vector<char*> environmentPointers = pointersTo(environment);
    startedNs_ = MonotonicNs();
    // Returns the error number itself rather than setting errno, hence the strerror(error) below.
    const int error = posix_spawnp(&pid_, arguments.front().c_str(), &actions, nullptr, argumentPointers.data(),
                                   environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or readOutput would never see the end of the output.
    if (options.captureOutput)
        close(pipeFds[1]);
    if (error != 0) {
        if (options.captureOutput)
            close(pipeFds[0]);
        throw std::runtime_error("cannot start " + arguments.front() + ": " + std::strerror(error));
    }
    // Stays -1 without capture, and readOutput then returns an empty text at once.
    outputFd_ = pipeFds[0];
}

ChildProcess::~ChildProcess()
{
    if (running())
        terminate();
    if (outputFd_ >= 0)
        close(outputFd_);
}

std::string ChildProcess::readOutput(std::chrono::milliseconds timeout)
{
    std::string output;
    if (outputFd_ < 0)
        return output;
    // One deadline for the whole output, so a child that keeps writing cannot extend it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            terminate();
            throw std::runtime_error("timed out after " + std::to_string(timeout.count()) + " ms");
        }
        pollfd watched{outputFd_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, which decides whether
        // to give up.
        if (poll(&watched, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const ssize_t got = read(outputFd_, buffer, sizeof(buffer));
        if (got <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    return output;
}

bool ChildProcess::running()
{
    if (status_ >= 0 || pid_ <= 0)
        return false;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs, and its pid once it has been
    // reaped here.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = exitCodeOf(status);
        return false;
    }
    return true;
}

int ChildProcess::wait()
{
    if (status_ < 0 && pid_ > 0) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) { }
        status_ = exitCodeOf(status);
    }
    return status_;
}

int ChildProcess::terminate()
{
    if (!running())
        return status_;
    kill(pid_, SIGTERM);
    // Gives the child about a second, 100 naps of 10 ms, to obey SIGTERM before SIGKILL.
    for (int i = 0; i < 100 && running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (running())
        kill(pid_, SIGKILL);
    return wait();
}

std::string RunToEnd(const ChildOptions& options, std::chrono::milliseconds timeout)
{
    ChildProcess child(options);
    std::string output;
    try {
        output = child.readOutput(timeout);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(options.argv.front() + ": " + e.what());
    }
    // Waits only after reading: a child blocked on a full pipe would otherwise never exit.
    const int code = child.wait();
    if (code != 0)
        throw std::runtime_error(options.argv.front() + " ended with code " + std::to_string(code) + ": " +
                                 tailOf(options.stderrPath));
    return output;
}

} // namespace hollisk::bench
