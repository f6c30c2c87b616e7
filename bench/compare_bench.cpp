// Compares this program with mpv on the same recordings and the same chain
// of segments: CPU per second of audio, the joins between plays, latency,
// loading long recordings, and start-up. Every figure is a median over the
// runs; one table is printed on standard output, progress on standard error.
// It measures and prints, and asserts nothing.
//
// Usage: compare_bench [--runs N] [--window SECONDS] [--join-plays N] [--no-desktop | --desktop-only]
//                      [--sound-server pulseaudio|pipewire|both] [--mpv PATH] [--work-dir DIR] [--hollisk PATH]
//                      [--chain-script PATH]
// HOLLISK_BENCH_RUNS and HOLLISK_BENCH_WINDOW set the first two as well.

#include "bench/compare_options.h"
#include "bench/compare_report.h"
#include "bench/compare_runs.h"
#include "bench/desktop_measures.h"
#include "bench/long_recordings.h"
#include "bench/process_stats.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace hollisk::bench;

namespace {

// The folder everything generated goes to; made here unless given, and
// removed at the end either way.
std::string makeWorkDir(const std::string& given)
{
    if (!given.empty()) {
        std::filesystem::create_directories(given);
        return given;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/hollisk-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

std::vector<LongRecording> makeLongRecordings(const std::string& folder)
{
    std::fprintf(stderr, "making the long recordings\n");
    std::vector<LongRecording> recordings;
    recordings.push_back(MakeLongRecording(folder, "1 min", 60, Container::Wav));
    recordings.push_back(MakeLongRecording(folder, "1 h", 3600, Container::Wav));
    recordings.push_back(MakeLongRecording(folder, "10 h", 36000, Container::Rf64));
    for (const LongRecording& recording : recordings)
        if (!recording.ready)
            std::fprintf(stderr, "  %s skipped: %s\n", recording.label.c_str(), recording.note.c_str());
    return recordings;
}

CompareContext makeContext(const CompareOptions& options)
{
    CompareContext context;
    context.options = options;
    context.probes = {options.probeDir, options.hollisk, options.workDir};
    context.mpv = {options.mpv, options.chainScript, options.workDir};
    context.recording = MakeSpeechLikeRecording(60, 44100, 2);
    context.recordingPath = options.workDir + "/speech-60s.wav";
    WriteWav(context.recording, context.recordingPath);
    context.plays = SegmentChain(context.chain, context.recording.frames() * 1000 / context.recording.sampleRate);
    if (!options.desktopOnly)
        context.longRecordings = makeLongRecordings(options.workDir);
    return context;
}

} // namespace

int main(int argc, char** argv)
{
    const std::int64_t startNs = MonotonicNs();
    const QCoreApplication application(argc, argv);
    CompareOptions options = ParseCompareOptions(QCoreApplication::arguments());
    const bool ownWorkDir = options.workDir.empty();
    options.workDir = makeWorkDir(options.workDir);
    MpvSetup mpv{options.mpv, options.chainScript, options.workDir};
    const std::string mpvVersion = MpvVersion(mpv);
    if (mpvVersion.empty()) {
        std::fprintf(stderr, "%s cannot be run; install mpv first\n", options.mpv.c_str());
        return 1;
    }

    const CompareContext context = makeContext(options);
    std::vector<RunResult> runs;
    for (int run = 1; run <= options.runs; ++run)
        runs.push_back(RunOnce(context, run));
    PrintReport(stdout, context, runs, mpvVersion, options.desktop ? ParlatypeVersion() : std::string(),
                static_cast<double>(MonotonicNs() - startNs) / 1e9);

    // The generated recordings (6 GB apparent for the longest) go at once.
    for (const LongRecording& recording : context.longRecordings)
        std::filesystem::remove(recording.path);
    std::filesystem::remove(context.recordingPath);
    if (ownWorkDir)
        std::filesystem::remove_all(options.workDir);
    return 0;
}
