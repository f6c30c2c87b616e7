#pragma once

#include "bench/desktop_session.h"
#include "bench/hollisk_measures.h"
#include "bench/mpv_measures.h"
#include "bench/process_stats.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hollisk::bench {

// What a player, the X server and the sound server used over one window of
// a run, each summed over its threads (the sound server's over all its
// processes), and the player's threads apart.
struct DesktopCpu {
    double playerSeconds = 0;
    double xSeconds = 0;
    double soundSeconds = 0;
    double windowSeconds = 0;
    std::map<std::string, double> playerThreads; // seconds, by thread name ("main" for the GUI thread)
};

// Our program (run_probe, its own sound service, Qt's xcb platform, SDL's
// PulseAudio driver), mpv through --ao=pulse, and Parlatype driven over its
// own D-Bus interface, each over [warmUp, warmUp + window) seconds after it
// starts playing, with the session's servers measured over the same window.
// Ours and mpv at `speed`, pitch kept. Parlatype's play starts once its own
// process has a running stream at the sound server and its MPRIS position
// moves on; it throws "Parlatype ... not playing" when that never happens or
// stops within the window.
DesktopCpu OursDesktopCpu(const DesktopSession& desktop, const ProbeSetup& probes, const std::string& wav,
                          double warmUpSeconds, double windowSeconds, double speed = 1.0);
DesktopCpu MpvDesktopCpu(const DesktopSession& desktop, const MpvSetup& mpv, const std::string& wav,
                         const ChainSettings& chain, double warmUpSeconds, double windowSeconds, double speed = 1.0);
DesktopCpu ParlatypeDesktopCpu(const DesktopSession& desktop, const std::string& workDir, const std::string& wav,
                               double warmUpSeconds, double windowSeconds);

// What the null sink's monitor heard, recorded with parecord at 0 dB, and
// when its first frame with sound was heard, on MonotonicNs().
struct MonitorCapture {
    std::vector<std::int16_t> samples;
    std::optional<std::int64_t> firstSoundNs;
    std::optional<std::int64_t> fromNs; // our Play click, or mpv's spawn
    // For each piece parecord handed over: the samples received by then, and when it arrived.
    std::vector<std::pair<std::size_t, std::int64_t>> arrivals;

    // When the piece holding sample `index` arrived; nothing past the end.
    std::optional<std::int64_t> arrivalOf(std::size_t index) const;
};

// A step forward during a run, then a pause, heard at the monitor.
struct StepAndPause {
    MonitorCapture capture;
    std::int64_t stepNs = 0; // the step asked for
    std::int64_t stepToMs = 0; // the new segment's start in the recording
    std::int64_t pauseNs = 0; // the pause asked for
};

// Our run, stepped forward `stepAt` seconds after the click and paused
// `pauseAt` seconds after it, recorded to a second after the pause.
StepAndPause OursStepAndPause(const DesktopSession& desktop, const ProbeSetup& probes, const std::string& wav,
                              double stepAtSeconds, double pauseAtSeconds);
// mpv's chain, its A-B loop moved one segment on and seeked there over its
// IPC socket `stepAt` seconds after its spawn, paused `pauseAt` seconds after it.
StepAndPause MpvStepAndPause(const DesktopSession& desktop, const MpvSetup& mpv, const std::string& wav,
                             const ChainSettings& chain, double stepAtSeconds, double pauseAtSeconds);

// Our run through the sound server for `seconds` after the click, recorded.
MonitorCapture OursOnMonitor(const DesktopSession& desktop, const ProbeSetup& probes, const std::string& wav,
                             double seconds);
// mpv's chain through --ao=pulse for `seconds` of audio, recorded.
MonitorCapture MpvOnMonitor(const DesktopSession& desktop, const MpvSetup& mpv, const std::string& wav,
                            const ChainSettings& chain, double seconds);

// Parlatype's version, e.g. "Parlatype 3.1", or empty when it cannot run.
std::string ParlatypeVersion();

} // namespace hollisk::bench
