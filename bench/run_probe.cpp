// Runs the segment loop through the real window and player for a fixed
// stretch of wall time and prints, as key=value lines, what compare_bench
// reads: CPU time over a window of the run, when the first sound left the
// output after the Play click, the plays requested, and how soon each next
// play was requested once the player read stopped. The loop is then
// cancelled, as the user would with Cancel?.
//
// Usage: run_probe --wav PATH [--warm-up SECONDS] [--window SECONDS] [--speed X] [--system-output]
//                  [--step-at SECONDS] [--pause-at SECONDS]
// The sound goes wherever SDL_AUDIODRIVER (and SDL_DISKAUDIOFILE) say; with
// --system-output through the program's own sound service, as it plays for a
// user, and only the CPU window and the click are reported. --step-at steps
// a segment forward that long after the click, --pause-at pauses the run
// there (instead of the window's end cancelling it), each printing when;
// after a pause the window stays a second, its output open, so a listener
// hears the pause's own silence and not the stream's end.

#include "bench/loaded_window.h"
#include "bench/process_stats.h"
#include "bench/timed_audio_service.h"
#include "platform/forms/application.h"
#include "ui/about_box.h"
#include "ui/main_window.h"

#include <QCommandLineParser>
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
    double speed = 1.0;
    bool systemOutput = false;
    double stepAtSeconds = -1; // -1: no step
    double pauseAtSeconds = -1; // -1: no pause
};

Options parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption wav(QStringLiteral("wav"), QStringLiteral("The recording."), QStringLiteral("PATH"));
    const QCommandLineOption warmUp(QStringLiteral("warm-up"), QStringLiteral("Seconds before the CPU window."),
                                    QStringLiteral("SECONDS"), QStringLiteral("2"));
    const QCommandLineOption window(QStringLiteral("window"), QStringLiteral("Seconds of the CPU window."),
                                    QStringLiteral("SECONDS"), QStringLiteral("30"));
    const QCommandLineOption speed(QStringLiteral("speed"), QStringLiteral("Playback speed, 0.5 to 1.5."),
                                   QStringLiteral("X"), QStringLiteral("1.0"));
    const QCommandLineOption systemOutput(QStringLiteral("system-output"),
                                          QStringLiteral("Play through the program's own sound service, untimed."));
    const QCommandLineOption stepAt(QStringLiteral("step-at"),
                                    QStringLiteral("Seconds after the click to step forward."),
                                    QStringLiteral("SECONDS"), QStringLiteral("-1"));
    const QCommandLineOption pauseAt(QStringLiteral("pause-at"), QStringLiteral("Seconds after the click to pause."),
                                     QStringLiteral("SECONDS"), QStringLiteral("-1"));
    parser.addOptions({wav, warmUp, window, speed, systemOutput, stepAt, pauseAt});
    parser.process(arguments);
    Options options;
    options.wav = parser.value(wav).toStdString();
    options.warmUpSeconds = parser.value(warmUp).toDouble();
    options.windowSeconds = parser.value(window).toDouble();
    options.speed = parser.value(speed).toDouble();
    options.systemOutput = parser.isSet(systemOutput);
    options.stepAtSeconds = parser.value(stepAt).toDouble();
    options.pauseAtSeconds = parser.value(pauseAt).toDouble();
    if (options.wav.empty())
        parser.showHelp(2);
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
    forms::TApplication application(argc, argv);
    const Options options = parse(QCoreApplication::arguments());
    auto service = std::make_shared<bench::TimedAudioService>();
    if (options.systemOutput)
        bench::ShowWindowsWithRecording(application, nullptr, options.wav);
    else
        bench::ShowWindowsWithRecording(application, service, options.wav);

    ui::Form1->Speed->SetValue(options.speed);

    // The window's own settings are what the run uses; they are printed so
    // that the caller can check they are the chain and speed it asked for.
    std::printf("settings=%d/%d/%d\n", ui::Form1->SpinEdit1->Value(), ui::Form1->SpinEdit2->Value(),
                ui::Form1->SpinEdit3->Value());
    std::printf("speed_percent=%d\n", ui::Form1->Speed->Percent());

    Sample windowStart;
    Sample windowEnd;
    const int startMs = msFromSeconds(options.warmUpSeconds);
    const int endMs = msFromSeconds(options.warmUpSeconds + options.windowSeconds);
    QTimer::singleShot(startMs, Qt::PreciseTimer, ui::Form1, [&] { windowStart = sampleNow(); });
    QTimer::singleShot(endMs, Qt::PreciseTimer, ui::Form1, [&] {
        windowEnd = sampleNow();
        ui::Form1->CheckBox1->setChecked(true);
    });
    if (options.stepAtSeconds >= 0) {
        QObject::connect(ui::Form1, &ui::TForm1::SteppedForward, ui::Form1,
                         [](std::int32_t toMs) { std::printf("step_to_ms=%d\n", toMs); });
        QTimer::singleShot(msFromSeconds(options.stepAtSeconds), Qt::PreciseTimer, ui::Form1, [] {
            std::printf("step_ns=%lld\n", static_cast<long long>(bench::MonotonicNs()));
            ui::Form1->StepSegment(+1);
            std::fflush(stdout);
        });
    }
    if (options.pauseAtSeconds >= 0) {
        QTimer::singleShot(msFromSeconds(options.pauseAtSeconds), Qt::PreciseTimer, ui::Form1, [] {
            std::printf("pause_ns=%lld\n", static_cast<long long>(bench::MonotonicNs()));
            ui::Form1->Pause();
            std::fflush(stdout);
        });
    }
    const std::int64_t clickNs = bench::MonotonicNs();
    // At once, for a caller that times what follows the click.
    std::printf("click_ns=%lld\n", static_cast<long long>(clickNs));
    std::fflush(stdout);
    QTest::mouseClick(ui::Form1->Button2, Qt::LeftButton);
    const bool complete = windowStart.taken && windowEnd.taken;
    if (options.pauseAtSeconds >= 0)
        QTest::qWait(1000);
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
