// Plays one run of the segment loop through the real player and reports what
// it cost and how its joins sound: CPU time per second of audio, silence
// inserted per join, the largest sample step at a join against the
// recording's own, and how long the loop takes to request the next play once
// the player reads stopped.
//
// The sound goes to SDL's disk driver at real-time pace (or the driver named
// in SDL_AUDIODRIVER), so a run takes as long as its audio.

#include "bench/join_analysis.h"
#include "bench/loaded_window.h"
#include "bench/process_stats.h"
#include "bench/speech_like_recording.h"
#include "bench/timed_audio_service.h"
#include "platform/audio/playback_timing.h"
#include "platform/audio/stream/stretched_time.h"
#include "platform/forms/application.h"
#include "ui/about_box.h"
#include "ui/main_window.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

using namespace hollisk;

namespace {

// These defaults are repeated as strings in parse(), which overwrites every field, so a change to
// one has to be made in both places.
struct Options {
    double seconds = 10;
    int rate = 44100;
    int channels = 2;
    int loopLength = 6;
    int iterations = 3;
    int increment = 3;
    double speed = 1.0;
};

// process() ends the program itself on --help or an unknown option, so the code after it sees only
// a command line that was accepted.
Options parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Length of the recording."),
                                     QStringLiteral("S"), QStringLiteral("10"));
    const QCommandLineOption rate(QStringLiteral("rate"), QStringLiteral("Sample rate."), QStringLiteral("HZ"),
                                  QStringLiteral("44100"));
    const QCommandLineOption channels(QStringLiteral("channels"), QStringLiteral("Channels."), QStringLiteral("C"),
                                      QStringLiteral("2"));
    const QCommandLineOption length(QStringLiteral("length"), QStringLiteral("Loop Length, seconds."),
                                    QStringLiteral("L"), QStringLiteral("6"));
    const QCommandLineOption iterations(QStringLiteral("iterations"), QStringLiteral("Loop Iterations."),
                                        QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption increment(QStringLiteral("increment"), QStringLiteral("Increment, seconds."),
                                       QStringLiteral("I"), QStringLiteral("3"));
    const QCommandLineOption speed(QStringLiteral("speed"), QStringLiteral("Playback speed, 0.5 to 1.5."),
                                   QStringLiteral("X"), QStringLiteral("1.0"));
    parser.addOptions({seconds, rate, channels, length, iterations, increment, speed});
    parser.process(arguments);
    Options options;
    options.seconds = parser.value(seconds).toDouble();
    options.rate = parser.value(rate).toInt();
    options.channels = parser.value(channels).toInt();
    options.loopLength = parser.value(length).toInt();
    options.iterations = parser.value(iterations).toInt();
    options.increment = parser.value(increment).toInt();
    options.speed = parser.value(speed).toDouble();
    return options;
}

// Takes the bytes as 16-bit samples in the machine's own byte order. A file that cannot be opened
// gives no samples, and an odd last byte is dropped: 7 bytes make 3 samples.
std::vector<std::int16_t> readRaw(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Takes a copy because it sorts. With an even count it returns the upper of the two middle values,
// so 1, 2, 3, 4 gives 3; with no values it returns 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

// Sets up the environment, plays one whole run, closes the windows and only then works out the
// figures from the service's record and the output file. The exit code is 1 only when the join
// analysis reports a problem; joins that are not measured still end in 0.
int main(int argc, char** argv)
{
    // The options are read before the windows' application object exists.
    const Options options = [&] {
        // This object is gone when the lambda returns, since Qt allows one application object at a
        // time and TApplication is created further down.
        const QCoreApplication reader(argc, argv);
        return parse(QCoreApplication::arguments());
    }();
    // Deletes the recording and the captured output when main returns, so the analysis has to read
    // them before that.
    QTemporaryDir dir;
    const std::string wavPath = dir.filePath(QStringLiteral("speech.wav")).toStdString();
    const std::string outputPath = dir.filePath(QStringLiteral("output.raw")).toStdString();
    // A last argument of 0 keeps a value the caller has already set, while 1 replaces it: the
    // platform and driver can be chosen from outside, the output file cannot. All three are set
    // before the application object and the audio service exist.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIOFILE", outputPath.c_str(), 1);
    // Read back because the caller's driver may have won; only the disk driver leaves a file whose
    // joins can be analysed.
    const bool disk = std::string(std::getenv("SDL_AUDIODRIVER")) == "disk";

    const bench::SpeechLikeRecording recording =
        bench::MakeSpeechLikeRecording(options.seconds, options.rate, options.channels);
    bench::WriteWav(recording, wavPath);

    forms::TApplication application(argc, argv);
    auto service = std::make_shared<bench::TimedAudioService>();
    bench::ShowWindowsWithRecording(application, service, wavPath);
    // The maximum is raised before the value is set, so that the requested length lies within the
    // control's range.
    ui::Form1->SpinEdit1->SetMaxValue(std::max(options.loopLength, 1));
    ui::Form1->SpinEdit1->SetValue(options.loopLength);
    ui::Form1->SpinEdit2->SetValue(options.iterations);
    ui::Form1->SpinEdit3->SetValue(options.increment);
    ui::Form1->Speed->SetValue(options.speed);
    // Read back from the control, so the figures below use the speed it really holds and not the
    // number on the command line.
    const int speedPercent = ui::Form1->Speed->Percent();

    const double cpuBefore = bench::SelfCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    // The segment loop runs inside the click's handler, so this call returns only when the run is
    // over and runSeconds covers the whole loop.
    QTest::mouseClick(ui::Form1->Button2, Qt::LeftButton);
    const double runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    // Let the last play sound out before the player closes.
    while (ui::Form1->MediaPlayer1->Mode() != forms::mpStopped ||
           ui::Form1->MediaPlayer1->Position() < ui::Form1->mediaLengthMs())
        application.WaitAndProcessMessages(std::chrono::milliseconds(10));
    // This wait and the one above count towards cpuUsed but not towards runSeconds.
    QTest::qWait(200);
    const double cpuUsed = bench::SelfCpuSeconds() - cpuBefore;
    // Closed after the CPU reading, so that taking the windows down is not charged to the run.
    bench::CloseWindows();

    const auto& record = service->record;
    std::vector<std::pair<std::int64_t, std::int64_t>> playFrames;
    double audioSeconds = 0;
    // Builds two things from the same plays: their edges in frames, which the join analysis needs,
    // and the total length heard, which the CPU figures are divided by.
    for (const auto& [from, to] : record.playsMs) {
        playFrames.emplace_back(audio::msToFrames(from, options.rate), audio::msToFrames(to, options.rate));
        // What sounded: at another speed each play lasts its stretched length.
        audioSeconds +=
            static_cast<double>(audio::stretchedFrames(audio::msToFrames(to - from, options.rate), speedPercent)) /
            options.rate;
    }
    std::vector<double> requestDelaysMs;
    // Pairs each play with the stop before it, so the first play has no delay and three plays give
    // at most two. The second condition ends the pairing when fewer stops than plays were
    // recorded.
    for (std::size_t i = 1; i < record.playRequested.size() && i - 1 < record.stoppedSeen.size(); ++i)
        requestDelaysMs.push_back(
            std::chrono::duration<double, std::milli>(record.playRequested[i] - record.stoppedSeen[i - 1]).count());

    std::printf("recording            %.1f s, %d Hz, %d channels, 16-bit\n", options.seconds, options.rate,
                options.channels);
    std::printf("settings             length %d s, iterations %d, increment %d s\n", options.loopLength,
                options.iterations, options.increment);
    std::printf("speed                %.2fx\n", speedPercent / 100.0);
    std::printf("plays                %zu (%.1f s of audio)\n", record.playsMs.size(), audioSeconds);
    // Both figures are the same ratio: 0.05 s of CPU over 10 s of audio is 5.00 ms a second, or
    // 0.50% of a core.
    std::printf("CPU per audio second %.2f ms (%.2f%% of one core)\n", 1000.0 * cpuUsed / audioSeconds,
                100.0 * cpuUsed / audioSeconds);
    // One reading of the player's mode is taken as one pass of the loop.
    std::printf("loop passes          %.0f a second\n", static_cast<double>(record.modeReadings) / runSeconds);
    // A run with a single play has no delays; the test for empty keeps the end iterator from being
    // dereferenced, and both figures print as 0.
    std::printf("next play requested  median %.3f ms, largest %.3f ms after the player read stopped\n",
                median(requestDelaysMs),
                requestDelaysMs.empty() ? 0.0 : *std::max_element(requestDelaysMs.begin(), requestDelaysMs.end()));
    if (!disk) {
        std::printf("joins                not measured (SDL_AUDIODRIVER is not disk)\n");
        return 0;
    }
    if (speedPercent != audio::kNormalSpeedPercent) {
        // The analysis finds each play by its exact frames, which a stretched play does not keep.
        std::printf("joins                not measured at another speed\n");
        return 0;
    }
    const bench::JoinReport joins =
        bench::AnalyseJoins(recording, readRaw(outputPath), playFrames, audio::edgeWindowFrames(options.rate));
    if (!joins.problem.empty()) {
        std::printf("joins                analysis failed: %s\n", joins.problem.c_str());
        return 1;
    }
    // Four plays have three joins. A single play has none, and the minimum of 1 keeps the average
    // below from dividing by zero.
    const int joinCount = std::max(joins.plays - 1, 1);
    // Frames become milliseconds through the sample rate: 441 frames at 44100 Hz are 10 ms.
    std::printf("silence per join     %.1f frames on average, %lld at most (%.3f ms)\n",
                static_cast<double>(joins.silenceFramesTotal) / joinCount,
                static_cast<long long>(joins.silenceFramesLargest),
                1000.0 * static_cast<double>(joins.silenceFramesLargest) / options.rate);
    std::printf("play end to next     %.3f ms of output at most\n",
                1000.0 * static_cast<double>(joins.silenceFramesLargest) / options.rate);
    // The three steps are meant to be read together: a join no larger than the recording's own
    // largest step does not stand out from the sound around it by its size.
    std::printf("step at a join       %d at most (a plain cut: %d); the recording's own largest step: %d\n",
                joins.largestStepAtJoin, joins.largestRawStepAtJoin, recording.largestStep());
    // A difference is only printed; the exit code stays 0, so a calling script has to read this
    // line.
    std::printf("frames between edges %s\n",
                joins.interiorsExact ? "exactly the recording's own" : "DIFFER from the recording");
    return 0;
}
