/*
 * Runs the probe programs and the player itself as child processes on Qt's offscreen platform and
 * turns what they report into result structs. The segment loop and load measures go through
 * runProbe, whose output text is read as key/value pairs. The start-up time comes from hyperfine
 * instead, and the idle memory from watching the running program's pid.
 */
#include "bench/hollisk_measures.h"

#include "bench/key_values.h"
#include "bench/process_stats.h"
#include "bench/processes.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace hollisk::bench {

namespace {

using namespace std::chrono_literals;

QProcessEnvironment offscreen(const std::vector<std::pair<QString, QString>>& more = {})
{
    std::vector<std::pair<QString, QString>> variables = {
        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}};
    variables.insert(variables.end(), more.begin(), more.end());
    return EnvironmentWith(variables);
}

// The log is named after the probe, so two runs of one probe in the same work folder share a log
// path.
std::string runProbe(const ProbeSetup& setup, const std::string& name, const QStringList& arguments,
                     const QProcessEnvironment& environment, std::chrono::milliseconds timeout)
{
    return RunToEnd(setup.probeDir + "/" + name, arguments, environment, setup.workDir + "/" + name + ".log", timeout);
}

// Reads pairs such as "12:340,56:78", which gives {12, 340} and {56, 78}. Empty text gives no
// plays and an item without a colon is skipped, but a colon with no number beside it makes
// std::stoll throw.
std::vector<Play> parsePlays(const std::string& text)
{
    std::vector<Play> plays;
    std::istringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        const auto colon = item.find(':');
        if (colon != std::string::npos)
            plays.push_back({std::stoll(item.substr(0, colon)), std::stoll(item.substr(colon + 1))});
    }
    return plays;
}

// Fixed notation to the millisecond, never an exponent: 1.5 becomes "1.500".
QString seconds(double s) { return QString::number(s, 'f', 3); }

} // namespace

SegmentLoopRun RunSegmentLoop(const ProbeSetup& setup, const std::string& wav, const std::string& driver,
                              const std::string& diskFile, double warmUpSeconds, double windowSeconds, double speed)
{
    std::vector<std::pair<QString, QString>> variables = {
        {QStringLiteral("SDL_AUDIODRIVER"), QString::fromStdString(driver)}};
    // SDL's disk driver takes its output path from this variable, so it is set only when a path is
    // given.
    if (!diskFile.empty())
        variables.emplace_back(QStringLiteral("SDL_DISKAUDIOFILE"), QString::fromStdString(diskFile));
    // A minute on top of the playing time: a warm-up of 5 s and a window of 20 s allow 85 s.
    const auto timeout =
        std::chrono::milliseconds(static_cast<std::int64_t>((warmUpSeconds + windowSeconds) * 1000)) + 60s;
    const KeyValues values(runProbe(setup, "run_probe",
                                    {QStringLiteral("--wav"), QString::fromStdString(wav), QStringLiteral("--warm-up"),
                                     seconds(warmUpSeconds), QStringLiteral("--window"), seconds(windowSeconds),
                                     QStringLiteral("--speed"), QString::number(speed)},
                                    offscreen(variables), timeout));
    // A window cut short would report CPU time for less playing than was asked for.
    if (values.required("window_complete") != 1)
        throw std::runtime_error("the run ended before its window did");
    // Rounding is needed because 1.1 * 100 is slightly more than 110 in a double and would not
    // equal a reported 110.
    if (values.required("speed_percent") != std::round(speed * 100))
        throw std::runtime_error("the window plays at another speed than " + std::to_string(speed));
    SegmentLoopRun run;
    run.cpuSeconds = values.required("cpu_seconds");
    run.windowSeconds = values.required("window_seconds");
    run.playToFirstSoundMs = values.number("play_to_first_sound_ms");
    run.nextRequestMedianMs = values.number("next_request_ms_median");
    run.nextRequestMaxMs = values.number("next_request_ms_max");
    // A report without plays or settings leaves them empty rather than failing the run.
    run.plays = parsePlays(values.text("plays").value_or(""));
    run.settings = values.text("settings").value_or("");
    return run;
}

LoadRun LoadRecording(const ProbeSetup& setup, const std::string& wav)
{
    const KeyValues values(
        runProbe(setup, "load_probe", {QStringLiteral("--wav"), QString::fromStdString(wav)}, offscreen(), 60s));
    LoadRun load;
    load.ms = values.required("load_ms");
    load.peakGrowthKb = values.number("peak_growth_kb");
    load.residentGrowthKb = values.required("resident_growth_kb");
    load.lengthMs = static_cast<std::int64_t>(values.required("length_ms"));
    return load;
}

// Hyperfine times the whole process, so its teardown after that paint counts too.
double StartToShownMs(const ProbeSetup& setup)
{
    // startup_probe ends the moment its main window is first painted.
    return HyperfineMedianMs(QString::fromStdString(setup.probeDir + "/startup_probe"), 10, offscreen(), setup.workDir);
}

std::optional<std::int64_t> IdleResidentKb(const ProbeSetup& setup)
{
    // Has to stay in scope until the measurement returns, as its pid is watched meanwhile.
    const Child program(setup.hollisk, {}, offscreen(), setup.workDir + "/hollisk.log");
    return ResidentKbOnceIdle(program.pid(), 1s, 20s);
}

} // namespace hollisk::bench
