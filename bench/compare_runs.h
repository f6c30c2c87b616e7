#pragma once

#include "bench/compare_options.h"
#include "bench/desktop_measures.h"
#include "bench/hollisk_measures.h"
#include "bench/long_recordings.h"
#include "bench/mpv_measures.h"
#include "bench/segment_chain.h"
#include "bench/speech_like_recording.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hollisk::bench {

// Everything a run needs, made once for all runs.
struct CompareContext {
    CompareOptions options;
    ProbeSetup probes;
    MpvSetup mpv;
    SpeechLikeRecording recording; // 60 s, speech-like
    std::string recordingPath;
    ChainSettings chain;
    std::vector<Play> plays; // the whole chain on the recording
    std::vector<LongRecording> longRecordings;
};

// What the output of a player shows about the joins of the first plays.
struct JoinFigures {
    double silentFramesPerJoin = 0; // all-zero frames between plays, on average
    double largestFramesBetween = 0; // output frames between a play's end and the next play's first frame
    double largestStep = 0; // largest sample step around a join
    double plainCutStep = 0; // what cutting straight from play to play would make
    bool interiorsExact = true;
    double dropoutFrames = 0; // silent frames inside plays, where the recording has sound
    int tolerance = 0; // how far a sample could be off and still match
};

struct LoadFigures {
    std::optional<double> oursMs;
    std::optional<double> oursPeakGrowthMb;
    std::optional<double> mpvFirstSoundMs;
    std::optional<double> mpvPeakMb;
};

// A step and a pause as the monitor heard them.
struct StepAndPauseFigures {
    double stepToNewFrameMs = 0; // the step asked for to the new segment's first frame
    double pauseToSilenceMs = 0; // the pause asked for to the last frame with sound
    double largestStep = 0; // largest sample step around the step's join and the pause's end
};

// The run on a desktop of our own: X server, window manager, one sound server.
struct DesktopFigures {
    std::optional<DesktopCpu> ours;
    std::optional<DesktopCpu> mpv;
    std::optional<DesktopCpu> parlatype;
    std::optional<DesktopCpu> oursSlow; // at the slowed speed
    std::optional<DesktopCpu> mpvSlow;
    std::optional<JoinFigures> oursJoins; // from the null sink's monitor
    std::optional<JoinFigures> mpvJoins;
    std::optional<double> oursPlayToSoundMs; // click to first sound at the monitor
    std::optional<double> mpvStartToSoundMs; // spawn to first sound at the monitor
    std::optional<StepAndPauseFigures> oursStep; // a step forward during a run, then a pause
    std::optional<StepAndPauseFigures> mpvStep;
};

struct RunResult {
    std::optional<double> oursCpuPercent;
    std::optional<double> mpvCpuPercent;
    std::optional<double> oursSlowCpuPercent; // the same window at the slowed speed
    std::optional<double> mpvSlowCpuPercent;
    std::optional<JoinFigures> oursJoins;
    std::optional<JoinFigures> mpvJoins;
    std::optional<double> oursPlayToSoundMs;
    std::optional<double> oursNextRequestMaxMs;
    std::optional<double> mpvStartToSoundMs;
    std::vector<LoadFigures> loads; // one for each long recording
    std::optional<double> oursStartToShownMs;
    std::optional<double> oursIdleMb;
    std::optional<double> mpvIdleReadyMs;
    std::optional<double> mpvIdleMb;
    std::map<SoundServer, DesktopFigures> desktop; // for each sound server run

    std::vector<std::string> problems;
};

// One run of every measurement, ours and mpv's in turn.
RunResult RunOnce(const CompareContext& context, int run);

} // namespace hollisk::bench
