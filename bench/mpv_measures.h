#pragma once

#include "bench/segment_chain.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hollisk::bench {

// What every mpv run needs: the program, the chain script, and a folder for
// its pipes and sockets.
struct MpvSetup {
    std::string executable = "mpv";
    std::string chainScript;
    std::string workDir;
};

// mpv's whole command line for the chain on `wav` through the audio output
// `ao` (e.g. "pulse") at `speed` (its default filter keeps the pitch), for a
// caller that starts it itself.
std::vector<std::string> MpvChainCommand(const MpvSetup& setup, const std::string& wav, const ChainSettings& chain,
                                         const std::string& ao, double speed = 1.0);

// mpv's version line, e.g. "mpv 0.35.1 ...", or empty when it cannot run.
std::string MpvVersion(const MpvSetup& setup);

struct CpuWindow {
    double cpuSeconds = 0;
    double windowSeconds = 0;
};

// mpv plays the chain through --ao=null at real-time pace and at `speed`;
// CPU time is read from /proc/<pid>/task/*/schedstat over
// [warmUp, warmUp + window) seconds after its start.
CpuWindow MpvChainCpu(const MpvSetup& setup, const std::string& wav, const ChainSettings& chain, double warmUpSeconds,
                      double windowSeconds, double speed = 1.0);

// What mpv writes through --ao=pcm for the chain, read from its standard output at
// `speed` times real time (which paces mpv, so its chain script keeps up as
// at real time) until `frames` frames have come.
std::vector<std::int16_t> MpvChainOutput(const MpvSetup& setup, const std::string& wav, const ChainSettings& chain,
                                         std::int64_t frames, int rate, int channels, double speed);

struct FirstFrame {
    double ms = 0; // from the spawn to the first frame with sound read from its pipe
    std::int64_t peakKb = 0; // its VmHWM at that moment
};

// mpv started on a recording, playing it from the start through --ao=pcm.
FirstFrame MpvFirstFrame(const MpvSetup& setup, const std::string& wav);

struct IdleStart {
    double readyMs = 0; // from the spawn to answering a command while idle
    std::int64_t residentKb = 0; // VmRSS once idle for a second
};

// mpv --idle with no file, asked over its IPC socket whether it is idle.
IdleStart MpvIdle(const MpvSetup& setup);

} // namespace hollisk::bench
