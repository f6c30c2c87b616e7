/*
 * Turns the results of the benchmark's runs into a Markdown report on one output stream.
 * PrintReport, at the end, is the entry: the add...Rows functions fill one SummaryTable, and the
 * print... functions then write the desktop table, the cost of the slowed speed, the methods and
 * the findings straight to the stream. A figure may be missing from a run, so the each... helpers
 * gather the values that exist and medians are taken over those. The context supplies the
 * recordings, sound servers and options, and must be the one the runs were made with.
 */
#include "bench/compare_report.h"

#include "bench/machine_description.h"
#include "bench/summary_table.h"

#include <algorithm>
#include <map>

namespace hollisk::bench {

namespace {

// Collects one figure from the runs, leaving out those where get gives nothing. The result can be
// shorter than runs, or empty, and a position no longer tells which run a value came from: 1.2,
// none, 1.4 becomes 1.2, 1.4.
template <typename Get> std::vector<double> each(const std::vector<RunResult>& runs, Get get)
{
    std::vector<double> values;
    for (const RunResult& run : runs)
        if (const std::optional<double> value = get(run))
            values.push_back(*value);
    return values;
}

// As each(), for a figure of the joins measured outside the desktop runs; ours picks our player's
// joins over mpv's. get receives figures that exist, so it needs no check of its own.
template <typename Get> std::vector<double> eachJoin(const std::vector<RunResult>& runs, bool ours, Get get)
{
    return each(runs, [&](const RunResult& run) -> std::optional<double> {
        const std::optional<JoinFigures>& joins = ours ? run.oursJoins : run.mpvJoins;
        return joins ? std::optional<double>(get(*joins)) : std::nullopt;
    });
}

// The limit comes first and the measured value second; both are doubles, so swapping them would
// compile and reverse the verdict. A value equal to the limit passes.
bool atMost(double limit, double ours) { return ours <= limit; }

// Leaves target, verdict, notes and sameMeasure at their defaults. It is called directly for rows
// whose columns start from different events or that have no target; a caller that needs one of
// these sets it afterwards.
Row rowOf(std::string measure, std::vector<double> ours, std::vector<double> theirs, int decimals)
{
    Row row;
    row.measure = std::move(measure);
    row.ours = std::move(ours);
    row.theirs = std::move(theirs);
    row.decimals = decimals;
    return row;
}

// A row whose two columns measure the same thing, with our target.
Row comparedRow(std::string measure, std::vector<double> ours, std::vector<double> theirs, int decimals,
                std::string target, std::function<bool(double, std::optional<double>)> met)
{
    Row row = rowOf(std::move(measure), std::move(ours), std::move(theirs), decimals);
    row.sameMeasure = true;
    row.target = std::move(target);
    row.met = std::move(met);
    return row;
}

// "0.75×"
std::string speedText(double speed)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%g×", speed);
    return text;
}

void addCpuRows(SummaryTable& table, const CompareContext& context, const std::vector<RunResult>& runs)
{
    // Both halves of the target must hold: 0.80 against mpv's 0.90 meets it, 0.80 against 0.80
    // misses it because the second comparison is strict. Without a figure for mpv the limit of
    // 1.00 decides alone.
    table.add(comparedRow(
        "CPU per second of audio, % of one core", each(runs, [](const RunResult& r) { return r.oursCpuPercent; }),
        each(runs, [](const RunResult& r) { return r.mpvCpuPercent; }), 2, "≤ 1.00 and below mpv",
        [](double ours, std::optional<double> theirs) { return ours <= 1.0 && (!theirs || ours < *theirs); }));
    Row slow = rowOf("CPU per second of output audio at " + speedText(context.options.slowSpeed) +
                         ", % of one core [mpv --speed]",
                     each(runs, [](const RunResult& r) { return r.oursSlowCpuPercent; }),
                     each(runs, [](const RunResult& r) { return r.mpvSlowCpuPercent; }), 2);
    slow.sameMeasure = true;
    table.add(std::move(slow));
}

// Three views of the same joins: silence put in, the jump in the waveform and the time between
// plays. For silence and time the target is exactly 0, so one extra frame over six joins, a mean
// of 0.17, already fails the comparison.
void addJoinRows(SummaryTable& table, const CompareContext& context, const std::vector<RunResult>& runs)
{
    const auto silence = [](const JoinFigures& j) { return j.silentFramesPerJoin; };
    table.add(comparedRow("Silence inserted per join, frames (mean)", eachJoin(runs, true, silence),
                          eachJoin(runs, false, silence), 2, "0",
                          [](double ours, std::optional<double>) { return ours == 0; }));

    // The steepest step inside the recording sets the limit: a join within it adds no jump larger
    // than the sound already has. The verdict below copies ownStep, because the row keeps that
    // function after this one has returned.
    const int ownStep = context.recording.largestStep();
    const auto step = [](const JoinFigures& j) { return j.largestStep; };
    table.add(comparedRow("Largest sample step at a join (the recording's own: " + std::to_string(ownStep) + ")",
                          eachJoin(runs, true, step), eachJoin(runs, false, step), 0, "≤ " + std::to_string(ownStep),
                          [ownStep](double ours, std::optional<double>) { return atMost(ownStep, ours); }));

    const double rate = context.recording.sampleRate;
    // Frames become milliseconds in floating point, so a gap of one frame at 44100 Hz stays
    // visible as 0.023, which the row's three decimals show, and does not round down to the target
    // of 0.
    const auto inMs = [rate](const JoinFigures& j) { return 1000.0 * j.largestFramesBetween / rate; };
    table.add(comparedRow("Play end to next play's first frame, ms (largest)", eachJoin(runs, true, inMs),
                          eachJoin(runs, false, inMs), 3, "0",
                          [](double ours, std::optional<double>) { return ours == 0; }));
}

void addLatencyRows(SummaryTable& table, const std::vector<RunResult>& runs)
{
    table.add(rowOf("Play click to first sound out, ms [mpv: process start to first sound]",
                    each(runs, [](const RunResult& r) { return r.oursPlayToSoundMs; }),
                    each(runs, [](const RunResult& r) { return r.mpvStartToSoundMs; }), 1));
    Row request = rowOf("Next play requested after the player read stopped, ms (largest)",
                        each(runs, [](const RunResult& r) { return r.oursNextRequestMaxMs; }), {}, 3);
    request.theirsNote = "not measured: no such step";
    table.add(std::move(request));
}

// One server's figures of a run; none when that server was not run.
const DesktopFigures* desktopOf(const RunResult& run, SoundServer server)
{
    const auto figures = run.desktop.find(server);
    // The pointer leads into the run's own map, so it holds as long as the runs do. The lookup
    // uses find() because run is const and operator[] would add an entry for a server that was not
    // run.
    return figures == run.desktop.end() ? nullptr : &figures->second;
}

template <typename Get>
std::vector<double> eachDesktopJoin(const std::vector<RunResult>& runs, SoundServer server, bool ours, Get get)
{
    // A value is left out for either of two reasons: the server was not run, or the run has no
    // join figures for that player. By the account in printMethods, desktop joins are analysed in
    // the first run alone, so the list then holds at most one value.
    return each(runs, [&](const RunResult& run) -> std::optional<double> {
        const DesktopFigures* desktop = desktopOf(run, server);
        if (!desktop)
            return std::nullopt;
        const std::optional<JoinFigures>& joins = ours ? desktop->oursJoins : desktop->mpvJoins;
        return joins ? std::optional<double>(get(*joins)) : std::nullopt;
    });
}

// Here get must return an optional itself, since a figure can be missing although the server was
// run; a plain double would not compile beside nullopt.
template <typename Get> std::vector<double> eachDesktop(const std::vector<RunResult>& runs, SoundServer server, Get get)
{
    return each(runs, [&](const RunResult& run) -> std::optional<double> {
        const DesktopFigures* desktop = desktopOf(run, server);
        return desktop ? get(*desktop) : std::nullopt;
    });
}

// Adds the rows of one sound server. PrintReport calls this once per server, and the server's name
// at the head of the measures tells the otherwise equal rows apart.
void addDesktopRows(SummaryTable& table, const CompareContext& context, const std::vector<RunResult>& runs,
                    SoundServer server)
{
    const std::string desktop = std::string("Desktop, ") + NameOf(server) + ": ";
    const auto silence = [](const JoinFigures& j) { return j.silentFramesPerJoin; };
    table.add(comparedRow(desktop + "silence inserted per join at the sound server's monitor, frames (mean)",
                          eachDesktopJoin(runs, server, true, silence), eachDesktopJoin(runs, server, false, silence),
                          2, "0", [](double ours, std::optional<double>) { return ours == 0; }));
    const int ownStep = context.recording.largestStep();
    const auto step = [](const JoinFigures& j) { return j.largestStep; };
    table.add(comparedRow(
        desktop + "largest sample step at a join at the monitor (the recording's own: " + std::to_string(ownStep) + ")",
        eachDesktopJoin(runs, server, true, step), eachDesktopJoin(runs, server, false, step), 0,
        "≤ " + std::to_string(ownStep),
        [ownStep](double ours, std::optional<double>) { return atMost(ownStep, ours); }));
    const double rate = context.recording.sampleRate;
    const auto inMs = [rate](const JoinFigures& j) { return 1000.0 * j.largestFramesBetween / rate; };
    table.add(comparedRow(desktop + "play end to next play's first frame at the monitor, ms (largest)",
                          eachDesktopJoin(runs, server, true, inMs), eachDesktopJoin(runs, server, false, inMs), 3, "0",
                          [](double ours, std::optional<double>) { return ours == 0; }));
    const auto dropouts = [](const JoinFigures& j) { return j.dropoutFrames; };
    table.add(comparedRow(desktop + "silent frames inside the plays at the monitor (dropouts), in all",
                          eachDesktopJoin(runs, server, true, dropouts), eachDesktopJoin(runs, server, false, dropouts),
                          0, "0", [](double ours, std::optional<double>) { return ours == 0; }));
    // This row has a target for our column although mpv's column counts from its process start. It
    // is therefore built with rowOf, which leaves sameMeasure unset, and the limit of 100 ms looks
    // at our figure alone.
    Row first = rowOf(desktop + "Play click to first sound at the monitor, ms [mpv: process start to first sound]",
                      eachDesktop(runs, server, [](const DesktopFigures& d) { return d.oursPlayToSoundMs; }),
                      eachDesktop(runs, server, [](const DesktopFigures& d) { return d.mpvStartToSoundMs; }), 1);
    first.target = "≤ 100";
    first.met = [](double ours, std::optional<double>) { return atMost(100, ours); };
    table.add(std::move(first));
    // Takes the figure to read as a pointer to member, so one helper serves three rows: with
    // pauseToSilenceMs and false it collects that member of mpvStep from the runs. Runs without a
    // step and pause measurement are left out.
    const auto stepped = [&](double StepAndPauseFigures::*figure, bool ours) {
        return eachDesktop(runs, server, [figure, ours](const DesktopFigures& d) -> std::optional<double> {
            const std::optional<StepAndPauseFigures>& heard = ours ? d.oursStep : d.mpvStep;
            return heard ? std::optional<double>((*heard).*figure) : std::nullopt;
        });
    };
    const auto within30 = [](double ours, std::optional<double>) { return atMost(30, ours); };
    table.add(comparedRow(desktop +
                              "step during a run to the new segment's first frame at the monitor, ms [mpv: "
                              "A-B loop moved and a seek]",
                          stepped(&StepAndPauseFigures::stepToNewFrameMs, true),
                          stepped(&StepAndPauseFigures::stepToNewFrameMs, false), 1, "≤ 30", within30));
    table.add(comparedRow(desktop + "Pause to silence at the monitor, ms",
                          stepped(&StepAndPauseFigures::pauseToSilenceMs, true),
                          stepped(&StepAndPauseFigures::pauseToSilenceMs, false), 1, "≤ 30", within30));
    table.add(comparedRow(desktop +
                              "largest sample step at the step's join and the pause's end at the monitor (the "
                              "recording's own: " +
                              std::to_string(ownStep) + ")",
                          stepped(&StepAndPauseFigures::largestStep, true),
                          stepped(&StepAndPauseFigures::largestStep, false), 0, "≤ " + std::to_string(ownStep),
                          [ownStep](double ours, std::optional<double>) { return atMost(ownStep, ours); }));
}

// Adds two rows per long recording, load time then memory, with the same limits whatever the
// length: the 10 h file gets 20 ms just as the 1 min file does. With --desktop-only the context
// has no long recordings and nothing is added.
void addLoadRows(SummaryTable& table, const CompareContext& context, const std::vector<RunResult>& runs)
{
    for (std::size_t i = 0; i < context.longRecordings.size(); ++i) {
        const LongRecording& recording = context.longRecordings[i];
        const std::string skipped = recording.ready ? "" : "skipped: " + recording.note;
        // A run's loads must stand in the order of context.longRecordings; at() throws
        // std::out_of_range where a run has fewer. The return type is spelled out so that the
        // lambda gives a reference and not a copy.
        const auto load = [i](const RunResult& r) -> const LoadFigures& { return r.loads.at(i); };
        Row time =
            rowOf("Load " + recording.label + ": dialog confirmed to window set up, ms [mpv: start to first sound]",
                  each(runs, [&](const RunResult& r) { return load(r).oursMs; }),
                  each(runs, [&](const RunResult& r) { return load(r).mpvFirstSoundMs; }), 2);
        time.target = "≤ 20";
        time.met = [](double ours, std::optional<double>) { return atMost(20, ours); };
        Row memory = rowOf("Load " + recording.label + ": peak memory growth, MB [mpv: peak RSS at first sound]",
                           each(runs, [&](const RunResult& r) { return load(r).oursPeakGrowthMb; }),
                           each(runs, [&](const RunResult& r) { return load(r).mpvPeakMb; }), 2);
        memory.target = "≤ 10";
        memory.met = [](double ours, std::optional<double>) { return atMost(10, ours); };
        // A recording that could not be made keeps its two rows, with the reason in both columns;
        // for a ready one the note is empty. Going through pointers sets the notes on the rows
        // themselves before they are moved into the table.
        for (Row* row : {&time, &memory}) {
            row->oursNote = skipped;
            row->theirsNote = skipped;
            table.add(std::move(*row));
        }
    }
}

void addStartRows(SummaryTable& table, const std::vector<RunResult>& runs)
{
    table.add(rowOf("Start to main window shown, ms [mpv --idle: start to answering a command]",
                    each(runs, [](const RunResult& r) { return r.oursStartToShownMs; }),
                    each(runs, [](const RunResult& r) { return r.mpvIdleReadyMs; }), 1));
    Row idle =
        rowOf("Resident memory when idle, MB [mpv --idle]", each(runs, [](const RunResult& r) { return r.oursIdleMb; }),
              each(runs, [](const RunResult& r) { return r.mpvIdleMb; }), 1);
    idle.sameMeasure = true;
    table.add(std::move(idle));
}

using DesktopOf = std::optional<DesktopCpu> DesktopFigures::*;

// Median share of one core over the runs on one server: who picks the player and part the seconds
// to count, so 0.45 s in a window of 30 s is 1.5 %. The share is worked out per run, before the
// median. Runs without this player's figures are left out, and callers must allow for an empty
// result.
std::optional<double> percentOf(const std::vector<RunResult>& runs, SoundServer server, DesktopOf who,
                                double (*part)(const DesktopCpu&))
{
    return Median(eachDesktop(runs, server, [&](const DesktopFigures& desktop) -> std::optional<double> {
        const std::optional<DesktopCpu>& cpu = desktop.*who;
        return cpu ? std::optional<double>(100.0 * part(*cpu) / cpu->windowSeconds) : std::nullopt;
    }));
}

// Summed within a run, before the median, so the total column need not equal the sum of the three
// beside it: player shares 1, 2, 3 and X shares 3, 1, 1 have medians 2 and 1, but their sums 4, 3,
// 4 have the median 4.
double totalSeconds(const DesktopCpu& c) { return c.playerSeconds + c.xSeconds + c.soundSeconds; }

std::string percentText(std::optional<double> value)
{
    char text[32];
    // A missing figure prints as words, so that it cannot be read as a player that used no CPU.
    if (!value)
        return "failed (see notes)";
    std::snprintf(text, sizeof(text), "%.2f", *value);
    return text;
}

// The runs on the desktop: each player with the X server and the sound
// server, apart and summed, on each sound server in turn, then where our
// player's own share goes.
void printDesktopTable(std::FILE* out, const CompareContext& context, const std::vector<RunResult>& runs,
                       const std::string& parlatypeVersion)
{
    struct Who {
        std::string name;
        DesktopOf cpu;
    };
    const std::string mpvName = "mpv --no-video --ao=pulse, A-B loop chain";
    const std::string slow = " at " + speedText(context.options.slowSpeed);
    const std::vector<Who> players = {
        {"hollisk", &DesktopFigures::ours},
        {mpvName, &DesktopFigures::mpv},
        {(parlatypeVersion.empty() ? std::string("Parlatype") : parlatypeVersion) + ", playing",
         &DesktopFigures::parlatype},
        {"hollisk" + slow, &DesktopFigures::oursSlow},
        {mpvName + slow + " (--speed)", &DesktopFigures::mpvSlow}};
    // percentOf takes a plain function pointer, to which these lambdas convert because they
    // capture nothing; a capture added here would stop the code compiling.
    const auto player = [](const DesktopCpu& c) { return c.playerSeconds; };
    const auto x = [](const DesktopCpu& c) { return c.xSeconds; };
    const auto sound = [](const DesktopCpu& c) { return c.soundSeconds; };
    const auto sum = totalSeconds;
    const std::vector<SoundServer>& servers = context.options.soundServers;
    std::fprintf(out, "\nOn a desktop (Xvfb + openbox, a sound server with a null sink: ");
    for (std::size_t i = 0; i < servers.size(); ++i)
        std::fprintf(out, "%s%s", i > 0 ? "; " : "", VersionOf(servers[i]).c_str());
    std::fprintf(out,
                 "), CPU over the same window, %% of one core, medians; under PipeWire the sound server is "
                 "pipewire, wireplumber and pipewire-pulse summed:\n\n"
                 "| Player | on | player | X server | sound server | total |\n|---|---|---:|---:|---:|---:|\n");
    for (const Who& who : players)
        for (const SoundServer server : servers)
            std::fprintf(out, "| %s | %s | %s | %s | %s | %s |\n", who.name.c_str(), NameOf(server),
                         percentText(percentOf(runs, server, who.cpu, player)).c_str(),
                         percentText(percentOf(runs, server, who.cpu, x)).c_str(),
                         percentText(percentOf(runs, server, who.cpu, sound)).c_str(),
                         percentText(percentOf(runs, server, who.cpu, sum)).c_str());
    // A verdict needs all three totals; if one is missing, the line is left out for that server.
    // With ours at 3.0, mpv at 3.5 and Parlatype at 8.0 the limits are 3.5 and 4.0 and the target
    // is met; with Parlatype at 5.0 its half is 2.5 and the target is missed.
    for (const SoundServer server : servers) {
        const std::optional<double> ours = percentOf(runs, server, &DesktopFigures::ours, sum);
        const std::optional<double> mpv = percentOf(runs, server, &DesktopFigures::mpv, sum);
        const std::optional<double> parlatype = percentOf(runs, server, &DesktopFigures::parlatype, sum);
        if (ours && mpv && parlatype)
            std::fprintf(out,
                         "\nTarget on %s: our total at or below mpv's (%.2f) and at most half of Parlatype's "
                         "(%.2f): %s.\n",
                         NameOf(server), *mpv, *parlatype / 2,
                         *ours <= *mpv && *ours <= *parlatype / 2 ? "met" : "MISSED");
    }

    // Our threads, by name: "main" is the GUI thread.
    for (const SoundServer server : servers) {
        // Shares are gathered per thread name in a map, so the names print in sorted order. A
        // thread absent from a run adds no zero for it: its median covers the runs where it
        // appeared.
        std::map<std::string, std::vector<double>> threads;
        for (const RunResult& run : runs)
            if (const DesktopFigures* desktop = desktopOf(run, server); desktop && desktop->ours)
                for (const auto& [name, seconds] : desktop->ours->playerThreads)
                    threads[name].push_back(100.0 * seconds / desktop->ours->windowSeconds);
        if (threads.empty())
            continue;
        std::fprintf(out,
                     "\nhollisk's threads on the desktop with %s, %% of one core (medians; \"main\" is the GUI "
                     "thread):",
                     NameOf(server));
        // A name enters the map together with its first value, so there is always something to
        // take a median of; value_or merely unwraps the optional.
        for (const auto& [name, values] : threads)
            std::fprintf(out, " %s %.2f;", name.c_str(), Median(values).value_or(0));
        std::fprintf(out, "\n");
    }
}

// What the slowed speed costs each player against its own figure at 1.0×.
void printSpeedCost(std::FILE* out, const CompareContext& context, const std::vector<RunResult>& runs)
{
    // Gives "n/a" when either figure is missing or the normal one is 0, which would be the
    // divisor. A share of 0.55 at the slowed speed against 0.50 at the normal one gives "1.10".
    const auto ratio = [](std::optional<double> slow, std::optional<double> normal) {
        char text[32] = "n/a";
        if (slow && normal && *normal > 0)
            std::snprintf(text, sizeof(text), "%.2f", *slow / *normal);
        return std::string(text);
    };
    const auto median = [&](std::optional<double> RunResult::*figure) {
        return Median(each(runs, [figure](const RunResult& r) { return r.*figure; }));
    };
    // ", 1.10 on the desktop with PulseAudio, 1.12 with PipeWire (total)"
    const auto onDesktops = [&](DesktopOf slow, DesktopOf normal) {
        // The tests of text.empty() are made before this server's part is appended, so the first
        // server gets the long wording and later ones the short. Without servers the result is
        // empty, without " (total)", and the sentence around it still reads whole.
        std::string text;
        for (const SoundServer server : context.options.soundServers)
            text += (text.empty() ? ", " : ", ") +
                ratio(percentOf(runs, server, slow, totalSeconds), percentOf(runs, server, normal, totalSeconds)) +
                (text.empty() ? " on the desktop with " : " with ") + NameOf(server);
        return text.empty() ? text : text + " (total)";
    };
    std::fprintf(out,
                 "\nCPU per second of output audio at %s against 1.0×: hollisk %s offscreen%s; mpv %s with "
                 "--ao=null%s.\n",
                 speedText(context.options.slowSpeed).c_str(),
                 ratio(median(&RunResult::oursSlowCpuPercent), median(&RunResult::oursCpuPercent)).c_str(),
                 onDesktops(&DesktopFigures::oursSlow, &DesktopFigures::ours).c_str(),
                 ratio(median(&RunResult::mpvSlowCpuPercent), median(&RunResult::mpvCpuPercent)).c_str(),
                 onDesktops(&DesktopFigures::mpvSlow, &DesktopFigures::mpv).c_str());
}

// Writes the numbered notes on how the rows were measured. Values held in the options and the
// context are filled in, but many numbers and settings in the text are literals, so a change to
// the measuring code must be carried over here by hand.
void printMethods(std::FILE* out, const CompareContext& context)
{
    const auto& o = context.options;
    const double joinSeconds = SecondsOfPlays(context.plays, static_cast<std::size_t>(o.joinPlays));
    std::fprintf(
        out,
        "\nHow each row is measured (a run plays the chain %lld/%d/%lld: Loop Length %lld s, %d times, "
        "Increment %lld s, on a 60 s speech-like recording, 44.1 kHz stereo 16-bit: %zu plays, %.0f s of audio "
        "in all; windows keep the suite short):\n",
        static_cast<long long>(context.chain.lengthMs / 1000), context.chain.iterations,
        static_cast<long long>(context.chain.incrementMs / 1000), static_cast<long long>(context.chain.lengthMs / 1000),
        context.chain.iterations, static_cast<long long>(context.chain.incrementMs / 1000), context.plays.size(),
        SecondsOfPlays(context.plays, context.plays.size()));
    std::fprintf(
        out,
        "1. CPU: utime+stime over a fixed window of %.0f s, from %.0f s after the Play click (hollisk: the real "
        "window and player in run_probe, SDL dummy driver, getrusage of the whole process) or after the spawn "
        "(mpv: --ao=null with a simulated device taking 1024 frames at a time, as our SDL output does; "
        "the time on a processor of its threads from /proc/<pid>/task/*/schedstat, in ns), divided by the window's "
        "length: both play at real-time pace without gaps "
        "(see the join rows), so that is the audio played in it.\n",
        o.windowSeconds, o.warmUpSeconds);
    std::fprintf(
        out,
        "2. mpv plays the same chain in one process: its own A-B loop repeats each segment (--ab-loop-a, "
        "--ab-loop-b, --ab-loop-count), and bench/mpv_segment_chain.lua moves A and B on when the count runs out. "
        "Options: --no-config --no-video --really-quiet --no-terminal --audio-format=s16 at the recording's rate, "
        "hr-seek, no scripts, gain or resume.\n");
    // At the default speed of 8, 40 s of audio is read from mpv's pipe in 5 s, whereas our output
    // runs at real-time pace. joinSeconds is the length of the first joinPlays plays, the ones
    // analysed.
    std::fprintf(
        out,
        "3. Joins: the first %d plays (%.0f s of audio). hollisk through SDL's disk driver at real-time pace; mpv "
        "through --ao=pcm into a pipe read at %.0fx real time (which paces mpv). Each play is found in the output "
        "by matching its frames exactly (bench/join_analysis); silence counts the all-zero frames between one play's "
        "end and the next play's first frame; the step is the largest between neighbouring output frames within "
        "4 ms of a join.\n",
        o.joinPlays, joinSeconds, o.mpvPcmSpeed);
    std::fprintf(
        out,
        "4. Play to first sound: from the click to the SDL callback handing over the first buffer with a non-zero "
        "sample (bench/timed_audio_output over the real device); on hardware one 1024-frame buffer (23.2 ms) and "
        "the device's own latency follow. mpv has no Play click: its anchor is from the spawn to the first "
        "non-zero frame read from its --ao=pcm pipe, its whole start-up included.\n");
    // The lengths and formats named here repeat what the caller put into context.longRecordings,
    // whereas addLoadRows takes its labels from that list; a recording added there needs a word
    // here.
    std::fprintf(
        out,
        "5. Loads: sparse WAV (1 min, 1 h) and RF64 (10 h, over 4 GB) files, 10 s of sound then a hole, frame counts "
        "checked with libsndfile. hollisk: load_probe times from the open-dialog executor returning to "
        "Button1Click returning; memory is VmHWM afterwards (reset with /proc/self/clear_refs before) less VmRSS "
        "before. mpv's anchor: spawn to first sound on its pipe, and its VmHWM then.\n");
    std::fprintf(
        out,
        "6. Start: hyperfine's median of 10 runs (after one warm-up) of startup_probe, the program's own start "
        "(RunProgram, CreateWindows) on Qt's offscreen platform, which ends the process at the main window's first "
        "paint; mpv's anchor is hyperfine's median of mpv --idle reading the command quit from its standard input "
        "(--input-ipc-client=fd://0), the shell's own start taken off. Idle memory: VmRSS of the real hollisk "
        "(offscreen) and of mpv --idle once they use under 1 ms of CPU in a second.\n");
    // This note refers to rows 1 and 3 by number, so reordering the list means changing those
    // references too. Its one argument names the last play of the joins' recording, from the same
    // joinPlays as in note 3.
    std::fprintf(
        out,
        "7. Desktop: the benchmark starts Xvfb (-displayfd), openbox, a session bus and a sound server, and ends "
        "them after the run, once for each sound server: PulseAudio (-n, a null sink at 44.1 kHz stereo, its own "
        "socket), or PipeWire (pipewire with a configuration fragment that runs its graph at 44.1 kHz and adds a "
        "support.null-audio-sink node, stereo, of the same name; WirePlumber, which links the streams; and "
        "pipewire-pulse serving PulseAudio's protocol on a socket in the session's own runtime folder, where "
        "PULSE_SERVER points; their configuration and state in the work folder, new each time). "
        "hollisk is run_probe with the program's own "
        "sound service on Qt's xcb platform, which talks PulseAudio's protocol to the server itself (to pipewire-pulse "
        "under PipeWire); mpv the same chain with "
        "--ao=pulse; "
        "Parlatype opens the recording from its command line and plays it on its D-Bus PlayPause (it has no loop); "
        "its play counts from when that process's stream runs at the server and its MPRIS Position moves on, and "
        "the row fails when either is missing or it played less than the window. "
        "CPU is the time on a processor of every thread of the player, of Xvfb and of the sound server (pulseaudio; "
        "or pipewire, wireplumber and pipewire-pulse summed) (schedstat, ns) "
        "over the same window as row 1, from the click, the spawn or the play; the session bus and openbox are left "
        "out. Joins: parecord on the null sink's monitor at 0 dB, from the second play to play %d (PulseAudio's null "
        "sink takes "
        "a new stream by rewinding what it had mixed ahead, and its monitor, given those frames already, misses "
        "the stream's first moments; PipeWire's is analysed the same way; there parecord's 10 ms makes the graph run "
        "256 frames, 5.8 ms, a cycle "
        "while it records, where the CPU windows run 2048, its largest, so a late cycle there drops 256 frames), "
        "analysed as in row 3, in the first "
        "run only. First sound: from the click (mpv: the spawn) to "
        "the first frame with sound at the monitor, timed by when parecord's piece holding it arrived. "
        "Step and Pause, every run: the same recording, a step forward 2.5 s into the first segment (ours: "
        "run_probe calls the window's StepSegment(+1); mpv: its A-B loop moved to the next segment and an exact "
        "seek there, over its IPC socket) and a pause 5.0 s in (ours: the window's Pause; mpv: pause), each timed "
        "from just before it was asked for to the arrival of the piece holding, for the step, the new segment's "
        "first frame (found 50 ms in and counted back, as PulseAudio's monitor misses what its sink mixes anew "
        "after a rewind), for the pause, the last frame with sound (0 where that piece came before the request); "
        "the step is the largest between neighbouring frames from 100 ms before the new segment to its edge "
        "window's end and over the 100 ms up to the last sound.\n",
        o.joinPlays);
    // slowSpeed is printed twice, as the playback speed and as the seconds of recording heard per
    // second of output: at 0.75, a window of 30 s plays 22.5 s of the recording.
    std::fprintf(
        out,
        "8. At %s: the same CPU windows, ours with the window's speed set to it (run_probe --speed), mpv with "
        "--speed (its default filter keeps the pitch). A window of wall time is a window of output audio at "
        "real-time pace, so the figure is per second of audio heard; it holds %g s of the recording per second.\n",
        speedText(o.slowSpeed).c_str(), o.slowSpeed);
}

// Lists what qualifies the figures, run by run: joins whose output did not match the recording
// exactly, then the problems noted in the run. Run numbers start at 1, as in the caller's loop.
void printFindings(std::FILE* out, const std::vector<RunResult>& runs)
{
    bool any = false;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const RunResult& run = runs[i];
        // The two optionals are walked by address, and the address then tells whose they are;
        // comparing values would not do, as both players' figures can be equal.
        for (const auto* joins : {&run.oursJoins, &run.mpvJoins}) {
            if (!*joins)
                continue;
            const char* who = joins == &run.oursJoins ? "hollisk" : "mpv";
            if (!(*joins)->interiorsExact)
                std::fprintf(out, "- run %zu, %s: frames away from the joins differ from the recording\n", i + 1, who);
            if ((*joins)->tolerance > 0)
                std::fprintf(out,
                             "- run %zu, %s: its output matched only within ±%d, so its joins are reported "
                             "tolerantly\n",
                             i + 1, who, (*joins)->tolerance);
            // This repeats the two conditions above. A new kind of finding has to be added here as
            // well, or the closing line "none" could follow it.
            any = any || !(*joins)->interiorsExact || (*joins)->tolerance > 0;
        }
        for (const std::string& problem : run.problems)
            std::fprintf(out, "- run %zu: %s\n", i + 1, problem.c_str());
        any = any || !run.problems.empty();
    }
    if (!any)
        std::fprintf(out,
                     "- none: every measurement ran, and both players' output matched the recording exactly "
                     "away from the joins\n");
}

} // namespace

// Writes the whole report, and fills the table completely before printing it, with the desktop
// rows grouped by sound server. An empty parlatypeVersion is allowed: the desktop table then shows
// the bare name.
void PrintReport(std::FILE* out, const CompareContext& context, const std::vector<RunResult>& runs,
                 const std::string& mpvVersion, const std::string& parlatypeVersion, double suiteSeconds)
{
    std::fprintf(out, "Hollisk Transcription Tool (Release build) against %s: medians of %zu runs\n",
                 mpvVersion.c_str(), runs.size());
    std::fprintf(out, "Machine: %s. The suite took %.0f s.\n\n", MachineDescription().c_str(), suiteSeconds);
    SummaryTable table;
    addCpuRows(table, context, runs);
    addJoinRows(table, context, runs);
    addLatencyRows(table, runs);
    addLoadRows(table, context, runs);
    addStartRows(table, runs);
    for (const SoundServer server : context.options.soundServers)
        addDesktopRows(table, context, runs, server);
    table.print(out);
    printDesktopTable(out, context, runs, parlatypeVersion);
    printSpeedCost(out, context, runs);
    printMethods(out, context);
    // The step that a bare cut would make serves as a yardstick for the join rows. It comes from
    // our own join figures, so the line is left out when there is no median to give.
    const auto plainCut = eachJoin(runs, true, [](const JoinFigures& j) { return j.plainCutStep; });
    if (const auto step = Median(plainCut))
        std::fprintf(out, "A plain cut from play to play would step by %.0f at its worst join.\n", *step);
    std::fprintf(out, "\nFindings and problems:\n");
    printFindings(out, runs);
}

} // namespace hollisk::bench
