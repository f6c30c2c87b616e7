#include "bench/process_stats.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace hollisk::bench {

namespace {

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

std::string procPath(pid_t pid, const char* file)
{
    return pid == 0 ? std::string("/proc/self/") + file : "/proc/" + std::to_string(pid) + "/" + file;
}

} // namespace

std::int64_t MonotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double SelfCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::optional<double> ProcessCpuSeconds(pid_t pid)
{
    std::ifstream in(procPath(pid, "stat"));
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    // The command name may hold spaces and parentheses; the fields that
    // follow it start after its last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string skipped;
    for (int i = 0; i < 11; ++i) // state ... cmajflt: fields 3 to 13
        fields >> skipped;
    long long userTicks = 0;
    long long systemTicks = 0;
    if (!(fields >> userTicks >> systemTicks))
        return std::nullopt;
    return static_cast<double>(userTicks + systemTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::map<pid_t, ThreadTime> ThreadCpuSeconds(pid_t pid)
{
    std::map<pid_t, ThreadTime> threads;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(entry.path() / "schedstat");
        std::ifstream comm(entry.path() / "comm");
        long long runNs = 0;
        ThreadTime thread;
        if (!(schedstat >> runNs) || !std::getline(comm, thread.name))
            continue; // gone meanwhile
        thread.seconds = static_cast<double>(runNs) / 1e9;
        threads[static_cast<pid_t>(std::stol(entry.path().filename().string()))] = thread;
    }
    return threads;
}

std::map<pid_t, ThreadTime> ThreadCpuBetween(const std::map<pid_t, ThreadTime>& before,
                                             const std::map<pid_t, ThreadTime>& after)
{
    std::map<pid_t, ThreadTime> used;
    for (const auto& [tid, thread] : after) {
        const auto earlier = before.find(tid);
        used[tid] = {thread.name, thread.seconds - (earlier != before.end() ? earlier->second.seconds : 0.0)};
    }
    return used;
}

std::optional<std::int64_t> StatusKb(pid_t pid, const std::string& field)
{
    std::ifstream in(procPath(pid, "status"));
    const std::string prefix = field + ":";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size()));
    }
    return std::nullopt;
}

std::optional<std::int64_t> ResidentKbOnceIdle(pid_t pid, std::chrono::milliseconds quiet,
                                               std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    std::optional<double> lastCpu = ProcessCpuSeconds(pid);
    auto quietSince = Clock::now();
    while (lastCpu && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::optional<double> cpu = ProcessCpuSeconds(pid);
        if (!cpu)
            return std::nullopt;
        if (*cpu != *lastCpu) {
            lastCpu = cpu;
            quietSince = Clock::now();
        } else if (Clock::now() - quietSince >= quiet) {
            return StatusKb(pid, "VmRSS");
        }
    }
    return std::nullopt;
}

bool ResetPeakResidentSize()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return static_cast<bool>(out.flush());
}

} // namespace hollisk::bench
