// Runs the segment loop through the real window and player for a fixed
// stretch of wall time and prints, as key=value lines, what compare_bench
// reads: CPU time over a window of the run, when the first sound left the
// output after the Play click, the plays requested, and how soon each next
// play was requested once the player read stopped. The loop is then
// cancelled, as the user would with Cancel?.
//
// Usage: run_probe --wav PATH --warm-up SECONDS --window SECONDS
// The sound goes wherever SDL_AUDIODRIVER (and SDL_DISKAUDIOFILE) say.

#include "bench/loaded_window.h"
#include "bench/process_stats.h"
#include "bench/timed_audio_service.h"
#include "platform/forms/application.h"
#include "ui/about_box.h"
#include "ui/main_window.h"

#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace hollisk;

namespace {

struct Options {
    std::string wav;
    double warmUpSeconds = 2;
    double windowSeconds = 30;
};

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--wav")
            options.wav = argv[i + 1];
        else if (name == "--warm-up")
            options.warmUpSeconds = std::atof(argv[i + 1]);
        else if (name == "--window")
            options.windowSeconds = std::atof(argv[i + 1]);
        else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            std::exit(2);
        }
    }
    if (options.wav.empty()) {
        std::fprintf(stderr, "usage: run_probe --wav PATH [--warm-up SECONDS] [--window SECONDS]\n");
        std::exit(2);
    }
    return options;
}

// CPU time and wall time at one instant.
struct Sample {
    double cpuSeconds = 0;
    std::int64_t wallNs = 0;
    bool taken = false;
};

Sample sampleNow() { return {bench::SelfCpuSeconds(), bench::MonotonicNs(), true}; }

int msFromSeconds(double seconds) { return static_cast<int>(seconds * 1000.0 + 0.5); }

double msBetween(bench::TimedAudioService::Clock::time_point from, bench::TimedAudioService::Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void printRequestDelays(const bench::TimedAudioService::Record& record)
{
    std::vector<double> delays;
    for (std::size_t i = 1; i < record.playRequested.size() && i - 1 < record.stoppedSeen.size(); ++i)
        delays.push_back(msBetween(record.stoppedSeen[i - 1], record.playRequested[i]));
    if (delays.empty())
        return;
    std::sort(delays.begin(), delays.end());
    std::printf("next_request_ms_median=%.4f\n", delays[delays.size() / 2]);
    std::printf("next_request_ms_max=%.4f\n", delays.back());
}

void printPlays(const bench::TimedAudioService::Record& record)
{
    std::string plays;
    for (const auto& [from, to] : record.playsMs) {
        if (!plays.empty())
            plays += ',';
        plays += std::to_string(from);
        plays += ':';
        plays += std::to_string(to);
    }
    std::printf("plays=%s\n", plays.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    forms::TApplication application(argc, argv);
    auto service = std::make_shared<bench::TimedAudioService>();
    bench::ShowWindowsWithRecording(application, service, options.wav);

    // The window's own settings are what the run uses; they are printed so
    // that the caller can check they are the chain it compares against.
    std::printf("settings=%d/%d/%d\n", ui::Form1->SpinEdit1->Value(), ui::Form1->SpinEdit2->Value(),
                ui::Form1->SpinEdit3->Value());

    Sample windowStart;
    Sample windowEnd;
    const int startMs = msFromSeconds(options.warmUpSeconds);
    const int endMs = msFromSeconds(options.warmUpSeconds + options.windowSeconds);
    QTimer::singleShot(startMs, Qt::PreciseTimer, ui::Form1, [&] { windowStart = sampleNow(); });
    QTimer::singleShot(endMs, Qt::PreciseTimer, ui::Form1, [&] {
        windowEnd = sampleNow();
        ui::Form1->CheckBox1->setChecked(true);
    });
    const std::int64_t clickNs = bench::MonotonicNs();
    QTest::mouseClick(ui::Form1->Button2, Qt::LeftButton);
    const bool complete = windowStart.taken && windowEnd.taken;
    bench::CloseWindows();

    std::printf("window_complete=%d\n", complete ? 1 : 0);
    if (complete) {
        std::printf("cpu_seconds=%.6f\n", windowEnd.cpuSeconds - windowStart.cpuSeconds);
        std::printf("window_seconds=%.6f\n", static_cast<double>(windowEnd.wallNs - windowStart.wallNs) / 1e9);
    }
    const std::int64_t firstCallNs = service->firstSound->firstCallNs.load();
    const std::int64_t firstSoundNs = service->firstSound->atNs.load();
    if (firstCallNs != 0)
        std::printf("play_to_first_callback_ms=%.4f\n", static_cast<double>(firstCallNs - clickNs) / 1e6);
    if (firstSoundNs != 0)
        std::printf("play_to_first_sound_ms=%.4f\n", static_cast<double>(firstSoundNs - clickNs) / 1e6);
    printPlays(service->record);
    printRequestDelays(service->record);
    return 0;
}
