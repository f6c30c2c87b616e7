#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace hollisk::bench {

// Nanoseconds on CLOCK_MONOTONIC (steady_clock here), the one clock that
// means the same in every process, so a parent and its child can compare
// their readings.
std::int64_t MonotonicNs();

// CPU time (user + system) of this process, every thread included.
double SelfCpuSeconds();

// CPU time of another process: the sum of ThreadCpuSeconds() over its live
// threads, in nanoseconds rather than the 10 ms ticks of /proc/<pid>/stat.
// Threads that have ended are not counted: the players measured keep theirs.
std::optional<double> ProcessCpuSeconds(pid_t pid);

// Time on a processor of each live thread of a process, from
// /proc/<pid>/task/<tid>/schedstat (nanoseconds, not clock ticks), by
// thread id, with each thread's name; the main thread's id is the pid.
struct ThreadTime {
    std::string name;
    double seconds = 0;
};
std::map<pid_t, ThreadTime> ThreadCpuSeconds(pid_t pid);

// The CPU each thread used between two readings: a thread that came or
// went between them counts what it used while both saw it, or since it came.
std::map<pid_t, ThreadTime> ThreadCpuBetween(const std::map<pid_t, ThreadTime>& before,
                                             const std::map<pid_t, ThreadTime>& after);

// A "Vm..." line of /proc/<pid>/status in kB; pid 0 reads this process.
std::optional<std::int64_t> StatusKb(pid_t pid, const std::string& field);

// The resident size of another process once it has been idle for `quiet`
// (under a millisecond of CPU in that time), or nullopt if it never is before `timeout`.
std::optional<std::int64_t> ResidentKbOnceIdle(pid_t pid, std::chrono::milliseconds quiet,
                                               std::chrono::milliseconds timeout);

// Lowers this process's peak resident size (VmHWM) to what is resident now,
// so that a later VmHWM tells the peak of what came after.
bool ResetPeakResidentSize();

} // namespace hollisk::bench
