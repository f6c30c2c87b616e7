#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace hollisk::bench {

// Nanoseconds on CLOCK_MONOTONIC (steady_clock here), the one clock that
// means the same in every process, so a parent and its child can compare
// their readings.
std::int64_t MonotonicNs();

// CPU time (user + system) of this process, every thread included.
double SelfCpuSeconds();

// CPU time (user + system) of another process from /proc/<pid>/stat, every
// thread included, dead ones too; in clock ticks, so 10 ms steps.
std::optional<double> ProcessCpuSeconds(pid_t pid);

// A "Vm..." line of /proc/<pid>/status in kB; pid 0 reads this process.
std::optional<std::int64_t> StatusKb(pid_t pid, const std::string& field);

// The resident size of another process once it has been idle for `quiet`
// (no CPU tick in that time), or nullopt if it never is before `timeout`.
std::optional<std::int64_t> ResidentKbOnceIdle(pid_t pid, std::chrono::milliseconds quiet,
                                               std::chrono::milliseconds timeout);

// Lowers this process's peak resident size (VmHWM) to what is resident now,
// so that a later VmHWM tells the peak of what came after.
bool ResetPeakResidentSize();

} // namespace hollisk::bench
