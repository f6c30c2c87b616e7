#include "bench/hollisk_measures.h"

#include "bench/child_process.h"
#include "bench/key_values.h"
#include "bench/process_stats.h"

#include <sstream>
#include <stdexcept>

namespace hollisk::bench {

namespace {

using namespace std::chrono_literals;

ChildOptions probe(const ProbeSetup& setup, const std::string& name, std::vector<std::string> arguments)
{
    ChildOptions options;
    options.argv = {setup.probeDir + "/" + name};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.environment = {{"QT_QPA_PLATFORM", "offscreen"}};
    options.stderrPath = setup.workDir + "/" + name + ".log";
    return options;
}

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

std::string seconds(double s) { return std::to_string(s); }

} // namespace

SegmentLoopRun RunSegmentLoop(const ProbeSetup& setup, const std::string& wav, const std::string& driver,
                              const std::string& diskFile, double warmUpSeconds, double windowSeconds)
{
    ChildOptions options = probe(
        setup, "run_probe", {"--wav", wav, "--warm-up", seconds(warmUpSeconds), "--window", seconds(windowSeconds)});
    options.environment.emplace_back("SDL_AUDIODRIVER", driver);
    if (!diskFile.empty())
        options.environment.emplace_back("SDL_DISKAUDIOFILE", diskFile);
    const auto timeout =
        std::chrono::milliseconds(static_cast<std::int64_t>((warmUpSeconds + windowSeconds) * 1000)) + 60s;
    const KeyValues values(RunToEnd(options, timeout));
    if (values.required("window_complete") != 1)
        throw std::runtime_error("the run ended before its window did");
    SegmentLoopRun run;
    run.cpuSeconds = values.required("cpu_seconds");
    run.windowSeconds = values.required("window_seconds");
    run.playToFirstSoundMs = values.number("play_to_first_sound_ms");
    run.nextRequestMedianMs = values.number("next_request_ms_median");
    run.nextRequestMaxMs = values.number("next_request_ms_max");
    run.plays = parsePlays(values.text("plays").value_or(""));
    run.settings = values.text("settings").value_or("");
    return run;
}

LoadRun LoadRecording(const ProbeSetup& setup, const std::string& wav)
{
    const KeyValues values(RunToEnd(probe(setup, "load_probe", {"--wav", wav}), 60s));
    LoadRun load;
    load.ms = values.required("load_ms");
    load.peakGrowthKb = values.number("peak_growth_kb");
    load.residentGrowthKb = values.required("resident_growth_kb");
    load.lengthMs = static_cast<std::int64_t>(values.required("length_ms"));
    return load;
}

double StartToShownMs(const ProbeSetup& setup)
{
    ChildProcess child(probe(setup, "startup_probe", {}));
    const KeyValues values(child.readOutput(30s));
    if (child.wait() != 0)
        throw std::runtime_error("startup_probe failed (see startup_probe.log)");
    const std::int64_t shownNs = std::stoll(values.text("shown_ns").value_or("0"));
    if (shownNs == 0)
        throw std::runtime_error("startup_probe saw no paint of the main window");
    return static_cast<double>(shownNs - child.startedNs()) / 1e6;
}

std::optional<std::int64_t> IdleResidentKb(const ProbeSetup& setup)
{
    ChildOptions options;
    options.argv = {setup.hollisk};
    options.environment = {{"QT_QPA_PLATFORM", "offscreen"}};
    options.stderrPath = setup.workDir + "/hollisk.log";
    options.captureOutput = false;
    ChildProcess program(options);
    const std::optional<std::int64_t> resident = ResidentKbOnceIdle(program.pid(), 1s, 20s);
    program.terminate();
    return resident;
}

} // namespace hollisk::bench
