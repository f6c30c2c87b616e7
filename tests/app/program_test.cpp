// The program's start-up and ending: the failure box when the windows cannot
// be made, and the end that closing the main window asks for.
#include "app/program.h"
#include "platform/forms/exceptions.h"
#include "tests/support/ffmpeg_tool.h"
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
#include <functional>
#include <ostream>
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

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A bound, so that a program that never ends fails here rather than hanging.
        QObject::connect(&bound, &QTimer::timeout, [this] {
            boundPassed = true;
            Application->Terminate();
        });
        bound.setSingleShot(true);
        bound.start(10000);
    }

    void TearDown() override
    {
        bound.stop();
        Application->ProcessMessages();
        Application->ResetEndFlag();
    }

    int RunWithTheRealWindows(const QString& fileToOpen = {})
    {
        return RunProgram(
            *Application, [] { CreateWindows(*Application); }, fileToOpen);
    }

    hollisk::testing::MessageBoxRecorder recorder;
    std::vector<hollisk::testing::MessageBoxRecorder::Box>& boxes = recorder.boxes;
    QTimer bound;
    bool boundPassed = false;
};

TEST_F(ProgramTest, AFailureWhileTheWindowsAreMadeShowsTheStartupBoxAndEndsWith1)
{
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
    EXPECT_TRUE(text.contains(QFileInfo(QCoreApplication::applicationFilePath()).fileName())) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("boom"))) << text.toStdString();
    EXPECT_TRUE(mainWindow.isNull()) << "the windows made before the failure were left";
    EXPECT_EQ(Application->MainForm(), nullptr);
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
        visibleAfterClose = hollisk::ui::Form1->isVisible();
    });
    EXPECT_EQ(RunWithTheRealWindows(), 0);
    EXPECT_FALSE(boundPassed);
    EXPECT_TRUE(visibleAfterClose) << "closing hid the main window before the end";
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
    const QString path = QString::fromStdString(files.MakeWav("started with.wav", 12400));
    // Named relative to the working folder, as a shell passes it.
    const QString relative = QDir::current().relativeFilePath(path);
    ASSERT_FALSE(QFileInfo(relative).isAbsolute());
    bool shownFirst = false;
    QString label;
    QString remembered;
    int selectorMax = 0;
    Later([&] {
        shownFirst =
            hollisk::ui::Form1->isVisible() && hollisk::ui::Form1->Label4->Caption() == QStringLiteral("File:");
        PumpUntil([] { return hollisk::ui::Form1->MediaPlayer1->IsOpen(); });
        label = hollisk::ui::Form1->Label4->Caption();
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
    const char* name;
    std::vector<std::string> codecs;
};

class SentRecordings : public ProgramTest, public ::testing::WithParamInterface<SentRecording> { };

TEST_P(SentRecordings, OpenFromTheCommandLineWithTheirLength)
{
    hollisk::testing::WavFixture files;
    const SentRecording& recording = GetParam();
    const std::string path = files.Path(recording.name);
    const bool video = std::find(recording.codecs.begin(), recording.codecs.end(), "-c:v") != recording.codecs.end();
    std::vector<std::string> arguments;
    if (video) {
        arguments = {"-f", "lavfi", "-i", "testsrc=size=32x32:rate=5:duration=3.2"};
    }
    arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=3.2"});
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
    EXPECT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Formats, SentRecordings,
                         ::testing::Values(SentRecording{"memo.m4a", {"-c:a", "aac"}},
                                           SentRecording{"meeting.mp4", {"-c:v", "mpeg4", "-c:a", "aac"}},
                                           SentRecording{"browser.webm", {"-c:v", "libvpx", "-c:a", "libopus"}},
                                           SentRecording{"dictation.wma", {"-c:a", "wmav2", "-ar", "22050"}}),
                         [](const ::testing::TestParamInfo<SentRecording>& param) {
                             std::string name = param.param.name;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST_F(ProgramTest, AFileThatFailsToOpenIsReportedAndTheProgramGoesOnWithoutARecording)
{
    hollisk::testing::WavFixture files;
    const QString path = QString::fromStdString(files.MakeFile("notes.wav", "not a recording\n"));
    bool stillRunning = false;
    QString label;
    Later([&] {
        PumpUntil([this] { return !boxes.empty(); });
        stillRunning = hollisk::ui::Form1->isVisible();
        label = hollisk::ui::Form1->Label4->Caption();
        // Load works after the report, as after any failure.
        hollisk::ui::Form1->OpenFile(QString::fromStdString(files.MakeWav("good.wav", 2000)));
        stillRunning = stillRunning && hollisk::ui::Form1->MediaPlayer1->IsOpen();
        hollisk::ui::Form1->close();
    });
    EXPECT_EQ(RunWithTheRealWindows(path), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, Application->Title());
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("notes.wav"))) << boxes[0].text.toStdString();
    EXPECT_EQ(label, QStringLiteral("File:"));
    EXPECT_TRUE(stillRunning);
    EXPECT_FALSE(boundPassed);
}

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
    for (const QFileInfo& link : descriptors.entryInfoList(QDir::Files | QDir::System))
        paths << link.symLinkTarget();
    return paths;
}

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
    EXPECT_TRUE(PumpUntil([&] { return openFilesOf(program.processId()).contains(canonical); }, 10000))
        << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);
    endProgram(program);
}

TEST(ProgramProcess, TheProgramRunsUntilItIsEnded)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    program.setProcessEnvironment(environment);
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

} // namespace
