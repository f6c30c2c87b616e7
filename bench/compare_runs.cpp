/*
 * Carries out one benchmark run of the player against mpv and collects the figures in a RunResult.
 * RunOnce passes one result through the CPU, join, load and start measurements, then through a
 * desktop session for each chosen sound server. Each measurement goes through attempt, which turns
 * an exception into an entry in the result's problems, so that one failed player or tool leaves a
 * gap in the figures and the rest still runs. For joins, the captured samples are searched for the
 * plays listed in the context, so both players have to play that same chain. The desktop part
 * works on a monitor's capture instead of direct output, and cuts or searches it before analysing
 * it.
 */
#include "bench/compare_runs.h"

#include "bench/join_analysis.h"
#include "platform/audio/playback_timing.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace hollisk::bench {

namespace {

// Divisor from kilobytes to units of 1024 of them: 2048 becomes 2.0.
constexpr double KiBPerMB = 1024.0;

// Runs one measurement at once and turns a std::exception into a line on stderr and an entry in
// result.problems. Figures that the measurement assigned before it threw are kept, so a callback
// should check its data before it stores a figure. The name in what is also the prefix of the
// problem, so it has to tell the player and the kind of measurement apart.
template <typename Measure> void attempt(RunResult& result, const std::string& what, Measure&& measure)
{
    std::fprintf(stderr, "  %s\n", what.c_str());
    try {
        measure();
    } catch (const std::exception& e) {
        result.problems.push_back(what + ": " + e.what());
        std::fprintf(stderr, "    failed: %s\n", e.what());
    }
}

// The chain's first joinPlays plays, or all of them if there are fewer, so the end iterator stays
// within the list.
std::vector<Play> firstPlays(const CompareContext& context)
{
    const auto count = std::min(context.plays.size(), static_cast<std::size_t>(context.options.joinPlays));
    return {context.plays.begin(), context.plays.begin() + static_cast<std::ptrdiff_t>(count)};
}

// Converts each play's start and end from milliseconds to frame positions at the given rate, in
// the same order.
std::vector<std::pair<std::int64_t, std::int64_t>> inFrames(const std::vector<Play>& plays, int rate)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> frames;
    for (const Play& play : plays)
        frames.emplace_back(audio::msToFrames(play.fromMs, rate), audio::msToFrames(play.toMs, rate));
    return frames;
}

// Reads headerless 16-bit samples in the machine's own byte order. A file that can't be opened
// gives an empty vector and no error here, and an odd last byte is dropped: 5 bytes give 2
// samples.
std::vector<std::int16_t> readRaw(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / sizeof(std::int16_t));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(std::int16_t));
    return samples;
}

JoinFigures figuresOf(const JoinReport& report, int tolerance)
{
    // There is one join fewer than there are plays: 5 plays with 200 silent frames between them
    // give 50 per join. The lower limit of 1 keeps a single play from dividing by zero.
    const double joins = std::max(report.plays - 1, 1);
    JoinFigures figures;
    figures.silentFramesPerJoin = static_cast<double>(report.zeroFramesBetween) / joins;
    figures.largestFramesBetween = static_cast<double>(report.silenceFramesLargest);
    figures.largestStep = report.largestStepAtJoin;
    figures.plainCutStep = report.largestRawStepAtJoin;
    figures.interiorsExact = report.interiorsExact;
    figures.dropoutFrames = static_cast<double>(report.dropoutFrames);
    figures.tolerance = tolerance;
    return figures;
}

// Finds the first plays in a player's output, exactly if it can and
// otherwise with a growing tolerance for converted samples.
JoinFigures analyse(const CompareContext& context, const std::vector<std::int16_t>& output, std::size_t skipped = 0)
{
    const int rate = context.recording.sampleRate;
    std::vector<Play> analysed = firstPlays(context);
    // The caller's samples no longer hold the skipped plays from their start, so the search must
    // not expect them. The count is limited to the list's size to keep the erase in range.
    analysed.erase(analysed.begin(),
                   analysed.begin() + static_cast<std::ptrdiff_t>(std::min(skipped, analysed.size())));
    const auto plays = inFrames(analysed, rate);
    std::string problem;
    // From strict to loose, so the tolerance reported with the figures is the smallest of these at
    // which the plays were found. If none is enough, the problem that is thrown comes from the
    // last attempt, at 8.
    for (const int tolerance : {0, 1, 2, 4, 8}) {
        const JoinReport report =
            AnalyseJoins(context.recording, output, plays, audio::edgeWindowFrames(rate), tolerance);
        if (report.problem.empty())
            return figuresOf(report, tolerance);
        problem = report.problem;
    }
    throw std::runtime_error("join analysis: " + problem);
}

// Makes sure that the window played the context's chain, since the analysis looks for just those
// plays. Extra plays at the end of the run are fine. The size is tested first because std::equal
// reads as many elements from run.plays as wanted has.
void checkSameChain(const CompareContext& context, const SegmentLoopRun& run)
{
    const std::vector<Play> wanted = firstPlays(context);
    if (run.plays.size() < wanted.size() || !std::equal(wanted.begin(), wanted.end(), run.plays.begin()))
        throw std::runtime_error("the window's plays (settings " + run.settings + ") are not the chain mpv plays");
}

// Label suffix for a speed: nothing at exactly 1.0, and for 0.5 the text ", at 0.5x".
std::string atSpeed(double speed)
{
    return speed == 1.0 ? std::string() : ", at " + QString::number(speed).toStdString() + "x";
}

// One CPU window each, ours and mpv's, at one speed; our run is returned
// for what else it measured.
std::optional<SegmentLoopRun> measureCpuAt(const CompareContext& context, RunResult& result, double speed,
                                           std::optional<double>& ours, std::optional<double>& mpv)
{
    const auto& o = context.options;
    // Stays empty if our run throws; mpv is measured in either case.
    std::optional<SegmentLoopRun> ourRun;
    attempt(result, "hollisk: CPU window, SDL dummy driver" + atSpeed(speed), [&] {
        ourRun =
            RunSegmentLoop(context.probes, context.recordingPath, "dummy", "", o.warmUpSeconds, o.windowSeconds, speed);
        // CPU time as a share of the measured window, not of the warm-up: 1.5 CPU seconds in a 10
        // second window are 15 percent. Work on several cores can add up to more than 100.
        ours = 100.0 * ourRun->cpuSeconds / ourRun->windowSeconds;
    });
    attempt(result, "mpv: CPU window, --ao=null" + atSpeed(speed), [&] {
        const CpuWindow window =
            MpvChainCpu(context.mpv, context.recordingPath, context.chain, o.warmUpSeconds, o.windowSeconds, speed);
        mpv = 100.0 * window.cpuSeconds / window.windowSeconds;
    });
    return ourRun;
}

void measureCpu(const CompareContext& context, RunResult& result)
{
    // Only the run at normal speed supplies the latency figures; the slow one below is used for
    // its CPU share alone.
    if (const auto run = measureCpuAt(context, result, 1.0, result.oursCpuPercent, result.mpvCpuPercent)) {
        result.oursPlayToSoundMs = run->playToFirstSoundMs;
        result.oursNextRequestMaxMs = run->nextRequestMaxMs;
    }
    measureCpuAt(context, result, context.options.slowSpeed, result.oursSlowCpuPercent, result.mpvSlowCpuPercent);
}

void measureJoins(const CompareContext& context, RunResult& result)
{
    // Length of the plays to be analysed. Both captures take half a second more, so that the last
    // play is not cut off at its end.
    const double seconds = SecondsOfPlays(context.plays, static_cast<std::size_t>(context.options.joinPlays));
    attempt(result, "hollisk: joins, SDL disk driver", [&] {
        const std::string output = context.options.workDir + "/hollisk-output.raw";
        const SegmentLoopRun run =
            RunSegmentLoop(context.probes, context.recordingPath, "disk", output, 0, seconds + 0.5);
        // Comes before any figure is taken from the run, so a different chain is reported as such
        // and not as a failed join analysis.
        checkSameChain(context, run);
        // This run sees more plays than the CPU window, so more requests.
        if (run.nextRequestMaxMs)
            result.oursNextRequestMaxMs = run.nextRequestMaxMs;
        const std::vector<std::int16_t> samples = readRaw(output);
        // The samples are in memory by now, so the file can go before the analysis, which may
        // throw and would otherwise leave it behind.
        std::filesystem::remove(output);
        result.oursJoins = analyse(context, samples);
    });
    attempt(result, "mpv: joins, --ao=pcm", [&] {
        const int rate = context.recording.sampleRate;
        // The length goes through whole milliseconds, dropping any fraction: 9.5 seconds of plays
        // plus 0.5 become 10000 ms, then frames.
        const std::int64_t frames = audio::msToFrames(static_cast<std::int64_t>((seconds + 0.5) * 1000), rate);
        const std::vector<std::int16_t> samples =
            MpvChainOutput(context.mpv, context.recordingPath, context.chain, frames, rate, context.recording.channels,
                           context.options.mpvPcmSpeed);
        result.mpvJoins = analyse(context, samples);
    });
    attempt(result, "mpv: start to first sound",
            [&] { result.mpvStartToSoundMs = MpvFirstFrame(context.mpv, context.recordingPath).ms; });
}

void measureLoads(const CompareContext& context, RunResult& result)
{
    for (const LongRecording& recording : context.longRecordings) {
        // Added before the readiness check, so that a recording that isn't ready still has its
        // empty entry and the positions in loads match those in longRecordings. The reference is
        // used only until the next round, when another emplace_back may move the entries.
        LoadFigures& figures = result.loads.emplace_back();
        if (!recording.ready)
            continue;
        attempt(result, "hollisk: load " + recording.label, [&] {
            const LoadRun load = LoadRecording(context.probes, recording.path);
            // A load only counts if the window shows the recording's full length. The conversion
            // uses the main recording's sample rate, so the long recordings need to have that rate
            // too.
            if (load.lengthMs != audio::framesToMs(recording.frames, context.recording.sampleRate))
                throw std::runtime_error("the window shows " + std::to_string(load.lengthMs) + " ms");
            figures.oursMs = load.ms;
            if (load.peakGrowthKb)
                figures.oursPeakGrowthMb = *load.peakGrowthKb / KiBPerMB;
        });
        attempt(result, "mpv: start to first sound, " + recording.label, [&] {
            const FirstFrame first = MpvFirstFrame(context.mpv, recording.path);
            figures.mpvFirstSoundMs = first.ms;
            figures.mpvPeakMb = static_cast<double>(first.peakKb) / KiBPerMB;
        });
    }
}

void measureStart(const CompareContext& context, RunResult& result)
{
    attempt(result, "hollisk: start to main window shown",
            [&] { result.oursStartToShownMs = StartToShownMs(context.probes); });
    attempt(result, "hollisk: idle resident memory", [&] {
        // An empty value means that no idle moment was found; it is thrown so that the report
        // names the reason for the gap.
        const std::optional<std::int64_t> resident = IdleResidentKb(context.probes);
        if (!resident)
            throw std::runtime_error("it was never idle for a second");
        result.oursIdleMb = static_cast<double>(*resident) / KiBPerMB;
    });
    attempt(result, "mpv: --idle start and resident memory", [&] {
        const IdleStart idle = MpvIdle(context.mpv);
        result.mpvIdleReadyMs = idle.readyMs;
        // A size of zero or less is no reading, so the memory figure stays empty while the start
        // time above is kept.
        if (idle.residentKb > 0)
            result.mpvIdleMb = static_cast<double>(idle.residentKb) / KiBPerMB;
    });
}

// What the monitor heard from a second before the second play on: the
// first play's beginning may be missing (see measureDesktop), so the
// analysis starts with the second, which must not be mistaken for the first
// when both are the same segment.
std::vector<std::int16_t> fromSecondPlay(const CompareContext& context, const std::vector<std::int16_t>& samples)
{
    const int channels = context.recording.channels;
    // The first sample that isn't zero marks the start of sound, and dividing by the channels
    // gives its frame. In a capture that is silent throughout, this is the end of the capture.
    const auto sound = std::find_if(samples.begin(), samples.end(), [](std::int16_t s) { return s != 0; });
    const std::int64_t firstSound = (sound - samples.begin()) / channels;
    // Counted from the first sound: if that comes at 0.2 s and the first play lasts 3 s, the cut
    // is at 2.2 s, one second before the second play is due at 3.2 s.
    const std::int64_t secondPlay =
        firstSound + audio::msToFrames(context.plays.front().lengthMs() - 1000, context.recording.sampleRate);
    // A first play shorter than a second can put the cut before the capture, hence the limit at
    // zero. Multiplying whole frames by the channels keeps the cut on a frame boundary, so the
    // channels stay in order.
    const auto from = static_cast<std::ptrdiff_t>(std::max<std::int64_t>(secondPlay, 0) * channels);
    if (from >= static_cast<std::ptrdiff_t>(samples.size()))
        throw std::runtime_error("the monitor heard less than one play");
    return {samples.begin() + from, samples.end()};
}

// The largest step between neighbouring samples of one channel in frames [from, to).
int largestStepIn(const std::vector<std::int16_t>& samples, int channels, std::int64_t from, std::int64_t to)
{
    int largest = 0;
    const auto frames = static_cast<std::int64_t>(samples.size()) / channels;
    // Starts at frame 1 at the earliest, as each sample is compared with the one a frame before,
    // and stops at the capture's end. Callers may therefore pass a range that reaches over either
    // end; an empty one gives 0.
    for (std::int64_t frame = std::max<std::int64_t>(from, 1); frame < std::min(to, frames); ++frame)
        for (int channel = 0; channel < channels; ++channel) {
            const auto at = static_cast<std::size_t>(frame * channels + channel);
            largest = std::max(largest, std::abs(samples[at] - samples[at - static_cast<std::size_t>(channels)]));
        }
    return largest;
}

// Where the step's new segment first sounds at the monitor, and where the
// sound ends after the pause; timed by the arrival of parecord's pieces.
StepAndPauseFigures analyseStep(const CompareContext& context, const StepAndPause& heard)
{
    const std::vector<std::int16_t>& samples = heard.capture.samples;
    const std::vector<std::int16_t>& recording = context.recording.samples;
    const int channels = context.recording.channels;
    const int rate = context.recording.sampleRate;
    // Found 50 ms in, as 32 frames equal within a little conversion, and
    // counted back from there: our play starts from silence over its edge
    // window, and PulseAudio's monitor does not hear again what its sink
    // mixed anew after a rewind (a flush at mpv's seek, our write over the
    // drop's silence).
    const std::int64_t window = audio::edgeWindowFrames(rate);
    const std::int64_t into = audio::msToFrames(50, rate);
    // The frame of the recording to look for: the step's target plus the 50 ms, which at 48000 Hz
    // are 2400 frames.
    const std::int64_t wanted = audio::msToFrames(heard.stepToMs, rate) + into;
    // Counted in samples: 32 frames of stereo are 64.
    const auto probe = static_cast<std::size_t>(32 * channels);
    const auto close = [](std::int16_t a, std::int16_t b) { return std::abs(a - b) <= 2; };
    const auto wantedAt = recording.begin() + static_cast<std::ptrdiff_t>(wanted * channels);
    if (wanted * channels + static_cast<std::int64_t>(probe) > static_cast<std::int64_t>(recording.size()))
        throw std::runtime_error("the step goes past the recording");
    std::optional<std::int64_t> found;
    // Moves on by whole frames, so that left is only ever compared with left, and ends at the
    // first match. The offset is taken off again there: at 48000 Hz a match at frame 100000 puts
    // the segment's start at 97600.
    for (std::size_t at = 0; at + probe <= samples.size() && !found; at += static_cast<std::size_t>(channels))
        if (std::equal(wantedAt, wantedAt + static_cast<std::ptrdiff_t>(probe),
                       samples.begin() + static_cast<std::ptrdiff_t>(at), close))
            found = static_cast<std::int64_t>(at) / channels - into;
    // A negative start would lie before the capture, where no arrival time exists.
    if (!found || *found < 0)
        throw std::runtime_error("the step's new segment never sounded at the monitor");
    const std::optional<std::int64_t> newArrived = heard.capture.arrivalOf(static_cast<std::size_t>(*found * channels));
    const auto lastSound = std::find_if(samples.rbegin(), samples.rend(), [](std::int16_t s) { return s != 0; });
    // Turns the reverse iterator into a forward index: with 1000 samples and the last sound at
    // 700, the distance to rend is 701, less one is 700.
    const auto lastIndex = static_cast<std::size_t>(samples.rend() - lastSound - 1);
    const std::optional<std::int64_t> silentFrom = heard.capture.arrivalOf(lastIndex);
    if (!newArrived || !silentFrom || lastSound == samples.rend())
        throw std::runtime_error("the monitor's pieces do not cover the step and the pause");
    // The last sound may arrive at most 1 ms before the pause, otherwise playback had stopped for
    // another reason. After it the capture must hold half a second of silence, at 48000 Hz in
    // stereo 48000 samples, to show that the sound did not just break off at the end of the
    // recording.
    if (*silentFrom < heard.pauseNs - 1000000 ||
        samples.size() - lastIndex < static_cast<std::size_t>(rate / 2 * channels))
        throw std::runtime_error("the sound did not end after the pause (or not for half a second)");
    // A piece that arrived before the request was heard by then: PulseAudio
    // takes back what its sink mixed ahead at mpv's flush and cork.
    StepAndPauseFigures figures;
    // Nanoseconds to milliseconds, with negative times raised to zero.
    figures.stepToNewFrameMs = std::max(static_cast<double>(*newArrived - heard.stepNs) / 1e6, 0.0);
    figures.pauseToSilenceMs = std::max(static_cast<double>(*silentFrom - heard.pauseNs) / 1e6, 0.0);
    // From before the fade to past the new segment's edge window, and over the pause's fade.
    const std::int64_t around = audio::msToFrames(100, rate);
    const auto lastFrame = static_cast<std::int64_t>(lastIndex) / channels;
    // The larger of the two places counts, so one figure covers a click at the step as well as one
    // at the pause.
    figures.largestStep = std::max(largestStepIn(samples, channels, *found - around, *found + 2 * window),
                                   largestStepIn(samples, channels, lastFrame - around, lastFrame + 2));
    return figures;
}

void measureDesktop(const CompareContext& context, RunResult& result, int run, SoundServer server)
{
    const auto& o = context.options;
    const std::string on = std::string(" on the desktop (") + NameOf(server) + ")";
    // Owned by this function: the session has to outlast the measurements below, which all run in
    // it, and is destroyed on return, before RunOnce goes on to the next server.
    std::unique_ptr<DesktopSession> desktop;
    attempt(result, std::string("desktop: Xvfb, openbox, ") + NameOf(server) + " null sink",
            [&] { desktop = std::make_unique<DesktopSession>(o.workDir, server); });
    DesktopFigures& figures = result.desktop[server];
    // Nothing below can run without the session, and attempt has already noted why it is missing.
    if (!desktop)
        return;
    for (const double speed : {1.0, o.slowSpeed}) {
        // Chooses the fields to fill in both measurements: the normal figures in the first round,
        // the slow ones in the second.
        const bool normal = speed == 1.0;
        attempt(result, "hollisk" + on + ": CPU window" + atSpeed(speed), [&] {
            (normal ? figures.ours : figures.oursSlow) = OursDesktopCpu(*desktop, context.probes, context.recordingPath,
                                                                        o.warmUpSeconds, o.windowSeconds, speed);
        });
        attempt(result, "mpv" + on + ": CPU window, --ao=pulse" + atSpeed(speed), [&] {
            (normal ? figures.mpv : figures.mpvSlow) = MpvDesktopCpu(
                *desktop, context.mpv, context.recordingPath, context.chain, o.warmUpSeconds, o.windowSeconds, speed);
        });
    }
    attempt(result, "Parlatype" + on + ": CPU window, playing", [&] {
        figures.parlatype =
            ParlatypeDesktopCpu(*desktop, o.workDir, context.recordingPath, o.warmUpSeconds, o.windowSeconds);
    });
    // The joins sound the same in every run; the first run records them, the
    // others only the first sound. PulseAudio's null sink takes a new stream
    // by rewinding what it had mixed ahead, which its monitor does not hear
    // again, so the joins are those after the first play, under PipeWire
    // too, so that the two compare.
    const double joinSeconds = SecondsOfPlays(context.plays, static_cast<std::size_t>(o.joinPlays));
    attempt(result, "hollisk" + on + (run == 1 ? ": monitor, joins and first sound" : ": monitor, first sound"), [&] {
        const MonitorCapture capture =
            OursOnMonitor(*desktop, context.probes, context.recordingPath, run == 1 ? joinSeconds + 0.5 : 2.0);
        // Needs both times; if no sound was heard, the figure stays empty and the joins are still
        // tried.
        if (capture.firstSoundNs && capture.fromNs)
            figures.oursPlayToSoundMs = static_cast<double>(*capture.firstSoundNs - *capture.fromNs) / 1e6;
        // The 1 goes with fromSecondPlay: the capture is cut to begin before the second play, so
        // the first must be left out of the expected plays as well.
        if (run == 1)
            figures.oursJoins = analyse(context, fromSecondPlay(context, capture.samples), 1);
    });
    // Mid-segment, as a user steps: the first segment plays from the click,
    // the step goes to the next one, the pause comes in the middle of that.
    constexpr double stepAt = 2.5;
    constexpr double pauseAt = 5.0;
    attempt(result, "hollisk" + on + ": monitor, a step and a pause", [&] {
        figures.oursStep =
            analyseStep(context, OursStepAndPause(*desktop, context.probes, context.recordingPath, stepAt, pauseAt));
    });
    attempt(result, "mpv" + on + ": monitor, a step (A-B loop moved, seek) and a pause", [&] {
        figures.mpvStep = analyseStep(
            context, MpvStepAndPause(*desktop, context.mpv, context.recordingPath, context.chain, stepAt, pauseAt));
    });
    // What follows is measured in the first run only, so anything needed from every run belongs
    // above this line.
    if (run != 1)
        return;
    attempt(result, "mpv" + on + ": monitor, joins and first sound", [&] {
        const MonitorCapture capture =
            MpvOnMonitor(*desktop, context.mpv, context.recordingPath, context.chain, joinSeconds + 0.5);
        if (capture.firstSoundNs && capture.fromNs)
            figures.mpvStartToSoundMs = static_cast<double>(*capture.firstSoundNs - *capture.fromNs) / 1e6;
        figures.mpvJoins = analyse(context, fromSecondPlay(context, capture.samples), 1);
    });
}

} // namespace

// Makes all the measurements of one run and returns them with their problems. Runs count from 1,
// as the desktop part records the joins only when run is 1.
RunResult RunOnce(const CompareContext& context, int run)
{
    std::fprintf(stderr, "run %d of %d\n", run, context.options.runs);
    RunResult result;
    if (!context.options.desktopOnly) {
        measureCpu(context, result);
        measureJoins(context, result);
        measureLoads(context, result);
        measureStart(context, result);
    }
    // With desktopOnly the loads were never measured, so this adds one empty entry for each long
    // recording. After measureLoads the size is already right and nothing changes.
    result.loads.resize(context.longRecordings.size());
    if (context.options.desktop)
        for (const SoundServer server : context.options.soundServers)
            measureDesktop(context, result, run, server);
    return result;
}

} // namespace hollisk::bench
