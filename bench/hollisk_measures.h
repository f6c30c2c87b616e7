#pragma once

#include "bench/segment_chain.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hollisk::bench {

// Where our programs are: the probes built beside compare_bench, the real
// executable, and a folder for what they write.
struct ProbeSetup {
    std::string probeDir;
    std::string hollisk;
    std::string workDir;
};

struct SegmentLoopRun {
    double cpuSeconds = 0;
    double windowSeconds = 0;
    std::optional<double> playToFirstSoundMs;
    std::optional<double> nextRequestMedianMs;
    std::optional<double> nextRequestMaxMs;
    std::vector<Play> plays;
    std::string settings; // "length/iterations/increment" as the window shows them
};

// The segment loop through run_probe on SDL's `driver` (for "disk", written
// to diskFile) at `speed`, measured over [warmUp, warmUp + window) seconds
// after Play.
SegmentLoopRun RunSegmentLoop(const ProbeSetup& setup, const std::string& wav, const std::string& driver,
                              const std::string& diskFile, double warmUpSeconds, double windowSeconds,
                              double speed = 1.0);

struct LoadRun {
    double ms = 0;
    std::optional<double> peakGrowthKb;
    double residentGrowthKb = 0;
    std::int64_t lengthMs = 0;
};

// One recording loaded through load_probe.
LoadRun LoadRecording(const ProbeSetup& setup, const std::string& wav);

// From spawning startup_probe to its main window's first paint.
double StartToShownMs(const ProbeSetup& setup);

// VmRSS of the real program once it has been idle for a second.
std::optional<std::int64_t> IdleResidentKb(const ProbeSetup& setup);

} // namespace hollisk::bench
