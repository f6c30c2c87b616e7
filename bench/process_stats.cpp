/*
 * Reads CPU time, memory figures and a shared clock from the system, mostly through /proc.
 * Per-thread times are the base: the process total is their sum, and the wait for idleness polls
 * that total until it stops growing. A process that has gone shows up as an empty map or nullopt
 * rather than an exception, so callers must check.
 */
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

// Only StatusKb() goes through here, so pid 0 means this process there and not in the per-thread
// functions.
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

std::map<pid_t, ThreadTime> ThreadCpuSeconds(pid_t pid)
{
    std::map<pid_t, ThreadTime> threads;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    // With the error code, a missing process yields no entries instead of throwing, and the empty
    // map becomes nullopt in ProcessCpuSeconds().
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
        // A thread new since `before` counts from zero, and one missing from `after` is left out:
        // {10: 1.0} then {10: 1.5, 11: 0.2} gives {10: 0.5, 11: 0.2}.
        used[tid] = {thread.name, thread.seconds - (earlier != before.end() ? earlier->second.seconds : 0.0)};
    }
    return used;
}

std::optional<double> ProcessCpuSeconds(pid_t pid)
{
    const std::map<pid_t, ThreadTime> threads = ThreadCpuSeconds(pid);
    if (threads.empty())
        return std::nullopt;
    double seconds = 0;
    for (const auto& [tid, thread] : threads)
        seconds += thread.seconds;
    return seconds;
}

std::optional<std::int64_t> StatusKb(pid_t pid, const std::string& field)
{
    std::ifstream in(procPath(pid, "status"));
    const std::string prefix = field + ":";
    for (std::string line; std::getline(in, line);) {
        // The colon in the prefix prevents a match on a longer field name. stoll() skips the
        // padding and stops at the unit, so "VmHWM:   5120 kB" gives 5120.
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
        // Idle is under a millisecond of CPU in the quiet time; a stray
        // wake-up of a few microseconds does not count.
        if (*cpu - *lastCpu > 0.001) {
            // The baseline moves only here, so small amounts add up across polls: 0.3 ms in each
            // of four polls makes 1.2 ms and restarts the quiet time.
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
    // The flush makes the write happen now, so a refusal by the kernel shows in the result.
    return static_cast<bool>(out.flush());
}

} // namespace hollisk::bench
