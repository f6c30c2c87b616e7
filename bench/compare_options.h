#pragma once

#include "bench/desktop_session.h"

#include <QStringList>

#include <string>
#include <vector>

namespace hollisk::bench {

struct CompareOptions {
    int runs = 3; // --runs, or HOLLISK_BENCH_RUNS
    double warmUpSeconds = 2; // before a CPU window starts
    double windowSeconds = 30; // --window, or HOLLISK_BENCH_WINDOW
    int joinPlays = 7; // --join-plays: the plays whose joins are analysed
    double mpvPcmSpeed = 8; // how much faster than real time mpv's pcm pipe is read
    double slowSpeed = 0.75; // the playback speed of the slowed CPU windows, pitch kept
    bool desktop = true; // --no-desktop leaves out the runs on Xvfb and a sound server
    bool desktopOnly = false; // --desktop-only: those runs alone
    // --sound-server pulseaudio|pipewire|both: the desktops' sound servers, a desktop run for each
    std::vector<SoundServer> soundServers = {SoundServer::PulseAudio, SoundServer::PipeWire};
    std::string mpv = "mpv"; // --mpv
    std::string workDir; // --work-dir; a new folder under $TMPDIR when empty
    std::string probeDir; // where run_probe, load_probe and startup_probe are
    std::string hollisk; // --hollisk: the real executable
    std::string chainScript; // --chain-script: mpv_segment_chain.lua
};

// Exits with a usage message on an unknown option or a value out of range.
CompareOptions ParseCompareOptions(const QStringList& arguments);

} // namespace hollisk::bench
