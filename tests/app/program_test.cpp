// The program's start-up and ending: the failure box when the windows cannot
// be made, and the end that closing the main window asks for.
#include "app/program.h"
#include "platform/audio/playback_timing.h"
#include "platform/forms/exceptions.h"
#include "tests/support/disk_audio_capture.h"
#include "tests/support/ffmpeg_tool.h"
#include "tests/support/hand_made_recordings.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/pump.h"
#include "tests/support/wav_fixture.h"
#include "ui/about_box.h"
#include "ui/main_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/input.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Qt's strings in failure messages as text rather than bytes.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using hollisk::app::CreateWindows;
using hollisk::app::RunProgram;
using hollisk::forms::Application;
using hollisk::forms::EInvalidOperation;
using hollisk::testing::Later;
using hollisk::testing::PumpUntil;

// Runs the program inside the test's own process. RunProgram returns only when the application
// ends, so a test queues its steps with Later first; they run once the event loop does, when the
// windows exist, and the last of them closes the main window. What they saw is kept in locals and
// checked after the return, when the windows are gone.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A bound, so that a program that never ends fails here rather than hanging.
        QObject::connect(&bound, &QTimer::timeout, [this] {
            // Set before the end is asked for, so that a test can tell an end forced here from one
            // the program reached by itself.
            boundPassed = true;
            Application->Terminate();
        });
        bound.setSingleShot(true);
        // Ten seconds for the whole test. The timer fires only while an event loop runs, so it
        // cannot break into code that blocks without one.
        bound.start(10000);
    }

    // The order matters. The timer stops first, so it cannot ask for an end while the messages are
    // handled; those left over are then delivered; and the end flag is cleared last, so that an
    // end one of them asks for does not carry over to the next test, which uses the same
    // Application.
    void TearDown() override
    {
        bound.stop();
        Application->ProcessMessages();
        Application->ResetEndFlag();
    }

    // The windows are made inside the callback, so they do not exist before RunProgram calls it.
    // An empty name stands for a start without a file.
    int RunWithTheRealWindows(const QString& fileToOpen = {})
    {
        return RunProgram(
            *Application, [] { CreateWindows(*Application); }, hollisk::forms::SystemFileName::FromText(fileToOpen));
    }

    hollisk::testing::MessageBoxRecorder recorder;
    // A reference into the recorder, so it has to be declared after it: members are initialised in
    // the order of their declaration.
    std::vector<hollisk::testing::MessageBoxRecorder::Box>& boxes = recorder.boxes;
    QTimer bound;
    bool boundPassed = false;
};

// The exception is thrown after both windows are made, the case in which there is something to
// clean up.
TEST_F(ProgramTest, AFailureWhileTheWindowsAreMadeShowsTheStartupBoxAndEndsWith1)
{
    // A QPointer turns null when its widget is destroyed, so it can be asked about the window
    // after the run.
    QPointer<QWidget> mainWindow;
    const int code = RunProgram(*Application, [&] {
        CreateWindows(*Application);
        mainWindow = hollisk::ui::Form1;
        throw EInvalidOperation(QStringLiteral("boom"));
    });
    EXPECT_EQ(code, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Application Error"));
    const QString text = boxes[0].text;
    EXPECT_TRUE(text.contains(QStringLiteral("EInvalidOperation"))) << text.toStdString();
    // The box names the running executable, which here is the test's own.
    EXPECT_TRUE(text.contains(QFileInfo(QCoreApplication::applicationFilePath()).fileName())) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("boom"))) << text.toStdString();
    EXPECT_TRUE(mainWindow.isNull()) << "the windows made before the failure were left";
    EXPECT_EQ(Application->MainForm(), nullptr);
    // The run returned because of the failure, not because the time ran out.
    EXPECT_FALSE(boundPassed);
}

TEST_F(ProgramTest, ClosingTheMainWindowEndsTheProgramWith0AndDestroysTheWindows)
{
    QPointer<QWidget> mainWindow;
    QPointer<QWidget> aboutWindow;
    bool visibleAfterClose = false;
    Later([&] {
        mainWindow = hollisk::ui::Form1;
        aboutWindow = hollisk::ui::AboutBox;
        hollisk::ui::Form1->close();
        // Read right after close(), before the loop goes on: closing asks for the end, and the
        // window stays visible until that end comes.
        visibleAfterClose = hollisk::ui::Form1->isVisible();
    });
    EXPECT_EQ(RunWithTheRealWindows(), 0);
    EXPECT_FALSE(boundPassed);
    EXPECT_TRUE(visibleAfterClose) << "closing hid the main window before the end";
    // The two pairs of checks differ: the QPointers show that the widgets were destroyed, the
    // globals that no pointer to them was left behind.
    EXPECT_TRUE(mainWindow.isNull());
    EXPECT_TRUE(aboutWindow.isNull());
    EXPECT_EQ(hollisk::ui::Form1, nullptr);
    EXPECT_EQ(hollisk::ui::AboutBox, nullptr);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ProgramTest, ClosingTheMainWindowWhileTheAboutWindowShowsEndsTheProgram)
{
    bool aboutShown = false;
    Later([&] {
        // The About button, pressed as the user presses it.
        QTest::mouseClick(hollisk::ui::Form1->Button4, Qt::LeftButton);
        // Queued only once the click has returned, so the test relies on the button showing the
        // window without waiting for it to close. The second turn of the loop then finds both
        // windows up.
        Later([&] {
            aboutShown = hollisk::ui::AboutBox->isVisible();
            hollisk::ui::Form1->close();
        });
    });
    EXPECT_EQ(RunWithTheRealWindows(), 0);
    EXPECT_TRUE(aboutShown);
    EXPECT_FALSE(boundPassed);
}

TEST_F(ProgramTest, AFileToOpenOpensOnceTheWindowIsShownAsIfConfirmedInTheDialog)
{
    hollisk::testing::WavFixture files;
    // 12.4 s, so that whole seconds, 12, differ from the length itself.
    const QString path = QString::fromStdString(files.MakeWav("started with.wav", 12400));
    // Named relative to the working folder, as a shell passes it.
    const QString relative = QDir::current().relativeFilePath(path);
    // A check on the test itself: with an absolute path it would not show that a relative one is
    // resolved.
    ASSERT_FALSE(QFileInfo(relative).isAbsolute());
    bool shownFirst = false;
    QString label;
    QString remembered;
    int selectorMax = 0;
    Later([&] {
        // The label still has its bare caption at the first step, so the window was up before the
        // file was opened.
        shownFirst =
            hollisk::ui::Form1->isVisible() && hollisk::ui::Form1->Label4->Caption() == QStringLiteral("File:");
        // The result is not looked at: if the player does not open in time, the checks on the
        // label and the selector fail.
        PumpUntil([] { return hollisk::ui::Form1->MediaPlayer1->IsOpen(); });
        label = hollisk::ui::Form1->Label4->Caption();
        // Expected as the full path, although the name given was relative.
        remembered = hollisk::ui::Form1->OpenDialog1->FileName;
        selectorMax = hollisk::ui::Form1->ScrollBar2->Max();
        hollisk::ui::Form1->close();
    });
    EXPECT_EQ(RunWithTheRealWindows(relative), 0);
    EXPECT_TRUE(shownFirst);
    EXPECT_EQ(label, QStringLiteral("started with.wav"));
    EXPECT_EQ(remembered, path);
    EXPECT_EQ(selectorMax, 12);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(boundPassed);
}

// What people are sent, made with the ffmpeg tool: 3.2 s of a tone, with a
// few frames of picture where the container holds video.
struct SentRecording {
    // Serves as the file's name, the label expected in the window and, with its dot replaced, the
    // test's name.
    const char* name;
    // The options for the output file, handed to ffmpeg as they are; a "-c:v" among them also
    // tells the test to add a picture.
    std::vector<std::string> codecs;
};

class SentRecordings : public ProgramTest, public ::testing::WithParamInterface<SentRecording> { };

TEST_P(SentRecordings, OpenFromTheCommandLineWithTheirLength)
{
    hollisk::testing::WavFixture files;
    const SentRecording& recording = GetParam();
    const std::string path = files.Path(recording.name);
    // Decides on the picture input: meeting.mp4 and browser.webm have the option, memo.m4a and
    // dictation.wma do not.
    const bool video = std::find(recording.codecs.begin(), recording.codecs.end(), "-c:v") != recording.codecs.end();
    std::vector<std::string> arguments;
    if (video) {
        // 5 pictures a second for 3.2 s make 16 small frames, as long as the tone.
        arguments = {"-f", "lavfi", "-i", "testsrc=size=32x32:rate=5:duration=3.2"};
    }
    arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=3.2"});
    // ffmpeg applies options to the file named after them, so the codecs have to stand behind the
    // inputs and before the output path. In front of an input they would choose its decoder
    // instead.
    arguments.insert(arguments.end(), recording.codecs.begin(), recording.codecs.end());
    arguments.push_back(path);
    ASSERT_TRUE(hollisk::testing::RunFfmpeg(arguments)) << "the fixture could not be made";
    QString label;
    int selectorMax = 0;
    Later([&] {
        PumpUntil([] { return hollisk::ui::Form1->MediaPlayer1->IsOpen(); });
        label = hollisk::ui::Form1->Label4->Caption();
        selectorMax = hollisk::ui::Form1->ScrollBar2->Max();
        hollisk::ui::Form1->close();
    });
    EXPECT_EQ(RunWithTheRealWindows(QString::fromStdString(path)), 0);
    EXPECT_EQ(label, QString::fromUtf8(recording.name));
    EXPECT_EQ(selectorMax, 3); // 3.2 s, in whole seconds
    // The text after << is evaluated only when the check fails, and then there is a box, so
    // front() is not called on an empty list.
    EXPECT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Formats, SentRecordings,
                         ::testing::Values(SentRecording{"memo.m4a", {"-c:a", "aac"}},
                                           SentRecording{"meeting.mp4", {"-c:v", "mpeg4", "-c:a", "aac"}},
                                           SentRecording{"browser.webm", {"-c:v", "libvpx", "-c:a", "libopus"}},
                                           SentRecording{"dictation.wma", {"-c:a", "wmav2", "-ar", "22050"}}),
                         [](const ::testing::TestParamInfo<SentRecording>& param) {
                             // Test names may hold only letters, digits and underscores, so
                             // memo.m4a becomes memo_m4a.
                             std::string name = param.param.name;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST_F(ProgramTest, ADssDictationOpensFromTheCommandLineWithItsLength)
{
    hollisk::testing::WavFixture files;
    const std::string path = files.Path("dictation.dss");
    hollisk::testing::WriteDss(path, hollisk::testing::DssMode::StandardPlay, 12); // 3.54 s
    int selectorMax = 0;
    int length = 0;
    Later([&] {
        PumpUntil([] { return hollisk::ui::Form1->MediaPlayer1->IsOpen(); });
        selectorMax = hollisk::ui::Form1->ScrollBar2->Max();
        length = hollisk::ui::Form1->MediaPlayer1->Length();
        hollisk::ui::Form1->close();
    });
    EXPECT_EQ(RunWithTheRealWindows(QString::fromStdString(path)), 0);
    // 148 × 264 is 39072 samples; times 1000 and divided by 11025 that is 3543 ms, the fraction
    // dropped. Multiplying first keeps the milliseconds: 39072 / 11025 alone would give 3.
    EXPECT_EQ(length, 148 * 264 * 1000 / 11025); // 148 frames of 264 samples, in ms
    // 3.543 s gives 4 where the 3.2 s recordings give 3, so the two tests together tell rounding
    // from cutting off.
    EXPECT_EQ(selectorMax, 4); // to the nearest second
    EXPECT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
}

TEST_F(ProgramTest, AFileThatFailsToOpenIsReportedAndTheProgramGoesOnWithoutARecording)
{
    hollisk::testing::WavFixture files;
    // The name promises a recording and the content is plain text, so the failure comes from
    // reading the file, not from finding it.
    const QString path = QString::fromStdString(files.MakeFile("notes.wav", "not a recording\n"));
    bool stillRunning = false;
    QString label;
    Later([&] {
        // The report is the sign that the attempt is over; before it, the label would be unchanged
        // anyway and would prove nothing.
        PumpUntil([this] { return !boxes.empty(); });
        stillRunning = hollisk::ui::Form1->isVisible();
        // Taken before the good file is opened, which is why the check after the run expects the
        // bare caption.
        label = hollisk::ui::Form1->Label4->Caption();
        // Load works after the report, as after any failure.
        hollisk::ui::Form1->OpenFile(
            hollisk::forms::SystemFileName(QByteArray::fromStdString(files.MakeWav("good.wav", 2000))));
        // Asked at once, without pumping: OpenFile has to have the player open by the time it
        // returns. The flag holds only if the window was visible after the report as well.
        stillRunning = stillRunning && hollisk::ui::Form1->MediaPlayer1->IsOpen();
        hollisk::ui::Form1->close();
    });
    EXPECT_EQ(RunWithTheRealWindows(path), 0);
    // One box for the whole run, so opening the good file added none.
    ASSERT_EQ(boxes.size(), 1u);
    // The caption is the program's title, unlike the "Application Error" of a failed start: this
    // failure does not end the program.
    EXPECT_EQ(boxes[0].caption, Application->Title());
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("notes.wav"))) << boxes[0].text.toStdString();
    EXPECT_EQ(label, QStringLiteral("File:"));
    EXPECT_TRUE(stillRunning);
    EXPECT_FALSE(boundPassed);
}

// For programs started as processes of their own: the offscreen platform needs no display and
// SDL's dummy driver no sound device.
QProcessEnvironment programEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    return environment;
}

// The files a running process holds open, as their paths.
QStringList openFilesOf(qint64 pid)
{
    QStringList paths;
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    // Each entry is a link to what the descriptor refers to. Links to pipes and sockets lead to no
    // file, and Qt lists such links only with QDir::System. For a process that has ended the
    // folder is gone and the list is empty.
    for (const QFileInfo& link : descriptors.entryInfoList(QDir::Files | QDir::System))
        paths << link.symLinkTarget();
    return paths;
}

// Asks first and kills after ten seconds, so that no program outlives its test. Having to kill is
// a failure, but not a fatal one, and the caller's later checks still run.
void endProgram(QProcess& program)
{
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished();
        ADD_FAILURE() << "the program did not end when asked to";
    }
}

TEST(ProgramProcess, AFileOnTheCommandLineIsOpenedByTheProgram)
{
    hollisk::testing::WavFixture files;
    const QString path = QString::fromStdString(files.MakeWav("take.wav", 3000));
    QProcess program;
    program.setProcessEnvironment(programEnvironment());
    // Started from the recording's folder with its bare name.
    program.setWorkingDirectory(QFileInfo(path).absolutePath());
    program.start(QStringLiteral(HOLLISK_EXECUTABLE), QStringList{QStringLiteral("take.wav")});
    ASSERT_TRUE(program.waitForStarted()) << program.errorString().toStdString();
    // The player holds the recording open for as long as it is loaded.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // If the program ends early its list of files stays empty, the wait runs out and its error
    // output is shown.
    EXPECT_TRUE(PumpUntil([&] { return openFilesOf(program.processId()).contains(canonical); }, 10000))
        << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);
    endProgram(program);
}

// A name that is not valid UTF-8 opens from the command line: the program
// takes the argument's own bytes, which a shell hands it as they are.
TEST(ProgramProcess, AFileWhoseNameIsNotTextOpensFromTheCommandLine)
{
    hollisk::testing::WavFixture files;
    const std::string made = files.MakeWav("plain.wav", 3000);
    const std::string folder = made.substr(0, made.rfind('/') + 1);
    // Renamed with the C library, which takes the bytes as they are; a QString could not carry
    // them. The escape \xfe ends at the dot, which is no hexadecimal digit.
    ASSERT_EQ(std::rename(made.c_str(), (folder + "\xff\xfe.wav").c_str()), 0);
    QProcess program;
    program.setProcessEnvironment(programEnvironment());
    program.setWorkingDirectory(QString::fromStdString(folder));
    // QProcess encodes its arguments from text, so the shell makes the name: octal 377 and 376 are
    // the bytes FF and FE. The executable, given after the script, is the shell's $0. With exec
    // the program takes the shell's place and keeps its process id, the one whose open files are
    // looked at below.
    program.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf '\\377\\376.wav')\""),
                   QStringLiteral(HOLLISK_EXECUTABLE)});
    ASSERT_TRUE(program.waitForStarted()) << program.errorString().toStdString();
    // Qt reads the descriptor's link as text: the two bytes as replacement characters.
    const QString shown = QString::fromStdString(folder) + QStringLiteral("\uFFFD\uFFFD.wav");
    EXPECT_TRUE(PumpUntil([&] { return openFilesOf(program.processId()).contains(shown); }, 10000))
        << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);
    endProgram(program);
    // The temporary folder's own removal goes through Qt's text of the name.
    std::remove((folder + "\xff\xfe.wav").c_str());
}

TEST(ProgramProcess, TheProgramRunsUntilItIsEnded)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    program.setProcessEnvironment(environment);
    // No arguments: the program has no recording and still has to stay.
    program.start(QStringLiteral(HOLLISK_EXECUTABLE), QStringList());
    ASSERT_TRUE(program.waitForStarted()) << program.errorString().toStdString();
    // Still running a second on: it waits for its user rather than ending.
    EXPECT_FALSE(program.waitForFinished(1000)) << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished();
        ADD_FAILURE() << "the program did not end when asked to";
    }
}

// Writes a press (1) or release (0) of a pedal button as the kernel reports it.
void writeButton(int pipe, unsigned short button, int value)
{
    // The button's event is followed by a SYN_REPORT, which closes a group of events in the
    // kernel's input protocol. The times are left at zero.
    const input_event events[] = {{{}, EV_KEY, button, value}, {{}, EV_SYN, SYN_REPORT, 0}};
    // Both events go in one write, far below the size up to which a pipe keeps a write whole, so
    // the reader does not get half an event. A failed ASSERT here leaves this function only; the
    // test that called it goes on.
    ASSERT_EQ(::write(pipe, events, sizeof events), static_cast<ssize_t>(sizeof events));
}

// The real program reading a pedal from a pipe: the right pedal moves the
// start on a segment, holding the middle one plays from there, its release
// pauses. What it played is read back from SDL's disk driver.
TEST(ProgramProcess, APedalOnAPipeStepsPlaysWhileHeldAndPausesAtItsRelease)
{
    // 4 s at this rate are 32000 frames, so every frame number fits a 16-bit sample, whose limit
    // is 32767. A higher rate or a longer recording could break the counting.
    constexpr int Rate = 8000;
    hollisk::testing::WavFixture files;
    // Each sample holds its own frame number; 3 s on is 24000.
    const QString recording = QString::fromStdString(files.MakeWav("count.wav", 4000, Rate));
    const std::string pipePath = files.Path("pedal");
    // The pipe has to exist before the program starts, as its path is on the command line.
    ASSERT_EQ(::mkfifo(pipePath.c_str(), 0600), 0) << std::strerror(errno);
    const hollisk::testing::DiskAudioCapture capture(files);
    const std::string output = files.Path("output.raw");
    QProcessEnvironment environment = programEnvironment();
    // Replaces the dummy driver set by programEnvironment: the disk driver writes what would be
    // heard to a file.
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("disk"));
    environment.insert(QStringLiteral("SDL_DISKAUDIOFILE"), QString::fromStdString(output));
    // The middle pedal's remembered mode is the default one.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(files.Path("config")));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(HOLLISK_EXECUTABLE),
                  {QStringLiteral("--pedal"), QString::fromStdString(pipePath), recording});
    ASSERT_TRUE(program.waitForStarted()) << program.errorString().toStdString();
    const QString canonical = QFileInfo(recording).canonicalFilePath();
    // The presses wait for the recording to be loaded; one sent sooner would find nothing to step
    // through or play.
    ASSERT_TRUE(PumpUntil([&] { return openFilesOf(program.processId()).contains(canonical); }, 10000))
        << program.readAllStandardError().toStdString();
    // The program holds the pipe open for reading, so this does not block.
    const int pipe = ::open(pipePath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // If nothing had the pipe open for reading, the non-blocking open would fail at once and show
    // here instead of hanging the test.
    ASSERT_GE(pipe, 0) << std::strerror(errno);

    // A full press and release moves the start from 0 to 3 s. The middle pedal is then pressed and
    // left down until enough has been heard.
    writeButton(pipe, BTN_2, 1);
    writeButton(pipe, BTN_2, 0);
    writeButton(pipe, BTN_1, 1);
    // Counts the samples that are not zero. Silence is written as zeros, and from 3 s on the
    // recording's samples are 24000 and more, so only played sound counts, not the silence before
    // it.
    const auto sounding = [&](std::size_t frames) {
        const std::vector<std::int16_t> out = capture.Samples();
        return std::count_if(out.begin(), out.end(), [](std::int16_t s) { return s != 0; }) >=
            static_cast<std::ptrdiff_t>(frames);
    };
    // Rate / 4 is 2000 frames, a quarter of a second of sound, before the pedal is let go.
    ASSERT_TRUE(PumpUntil([&] { return sounding(Rate / 4); }, 10000)) << "nothing played";
    writeButton(pipe, BTN_1, 0);
    // Half a second more of output, which must be silence.
    const std::size_t atRelease = capture.Samples().size();
    ASSERT_TRUE(PumpUntil([&] { return capture.Samples().size() >= atRelease + Rate / 2; }, 10000));
    ::close(pipe);
    // Ended before the output is read for the last time, so that it no longer grows while it is
    // examined.
    endProgram(program);

    const std::vector<std::int16_t> out = capture.Samples();
    // The length of the ramp at the start and end of a sound. Samples inside it are scaled and no
    // longer tell their frame number, so the bounds below allow for one such window.
    const std::int64_t edge = hollisk::audio::edgeWindowFrames(Rate);
    const std::vector<hollisk::testing::Stretch> heard =
        hollisk::testing::StretchesOf(out, static_cast<std::size_t>(4 * edge));
    // One unbroken stretch: a second would mean a gap, a jump or a play started again.
    ASSERT_EQ(heard.size(), 1u);
    // From the segment a step on, 3 s, through the ramp in; played while
    // held, and well short of the segment's end at 4 s.
    EXPECT_GE(heard[0].first, 3 * Rate);
    EXPECT_LE(heard[0].first, 3 * Rate + edge);
    // At least the quarter second waited for: 24000 + 2000 - 1 = 25999.
    EXPECT_GE(heard[0].last, 3 * Rate + Rate / 4 - 1);
    // The recording ends at frame 32000. A stretch that stops more than a window before it was
    // ended by the pedal, not by the end of the file.
    EXPECT_LT(heard[0].last, 4 * Rate - edge);
    // After the release's fade, nothing more.
    const std::size_t silentFrom = heard[0].at + static_cast<std::size_t>(heard[0].last - heard[0].first + 1 + edge);
    // Without output past this point the loop below would check nothing and pass.
    ASSERT_LT(silentFrom, out.size());
    for (std::size_t i = silentFrom; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << "sound after the release at frame " << i;
    // Neither opening the pipe nor closing its writing end at the close of the test may bring a
    // complaint about the pedal.
    EXPECT_FALSE(program.readAllStandardError().contains("foot pedal"));
}

TEST(ProgramProcess, APedalThatCannotBeOpenedIsOneLineOnStandardErrorAndTheProgramGoesOn)
{
    QProcess program;
    program.setProcessEnvironment(programEnvironment());
    program.start(QStringLiteral(HOLLISK_EXECUTABLE),
                  {QStringLiteral("--pedal"), QStringLiteral("/nonexistent/pedal")});
    ASSERT_TRUE(program.waitForStarted()) << program.errorString().toStdString();
    QByteArray err;
    ASSERT_TRUE(PumpUntil(
        [&] {
            // Each read hands over only what came since the last, so the pieces are added up; the
            // message may arrive in more than one.
            err += program.readAllStandardError();
            return err.contains('\n') && err.contains("pedal");
        },
        10000))
        << err.toStdString();
    const QList<QByteArray> lines = err.split('\n');
    // Other lines may stand around the message, so it is searched for. One is sure to be found,
    // since the wait above ended only with the word in the text, and the iterator can be read
    // without a check.
    const auto line = std::find_if(lines.begin(), lines.end(), [](const QByteArray& l) { return l.contains("pedal"); });
    // The whole line is compared: the program's name, the path as given and the system's own text
    // for a missing file.
    EXPECT_EQ(*line, "hollisk: cannot read the foot pedal /nonexistent/pedal: No such file or directory.");
    EXPECT_EQ(program.state(), QProcess::Running);
    endProgram(program);
}

} // namespace
