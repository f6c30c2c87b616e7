// The real program and the real remote command line, as processes on the
// test's own session bus (or on none).
#include "app/mpris/mpris_names.h"
#include "app/program.h"
#include "platform/forms/open_dialog.h"
#include "tests/app/session_bus.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/pump.h"
#include "tests/support/scripted_audio.h"
#include "tests/support/wav_fixture.h"
#include "ui/main_window.h"

#include <QDBusConnectionInterface>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace hollisk;
using hollisk::testing::ClientResult;
using hollisk::testing::Playerctl;
using hollisk::testing::PumpUntil;
using hollisk::testing::RunClient;
using hollisk::testing::Scenario;
using hollisk::testing::TheBus;

namespace {

const QString Hollisk = QStringLiteral(HOLLISK_EXECUTABLE);

// With --print-reply dbus-send waits for the answer, so its exit code tells whether the call was
// answered and not merely whether it was sent.
const QStringList QuitCall = {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                              QStringLiteral("--dest=") + QLatin1String(app::mpris::ServiceName),
                              QLatin1String(app::mpris::ObjectPath), QStringLiteral("org.mpris.MediaPlayer2.Quit")};

// Asks the bus through this test process's own connection. That is the private bus only because
// its address was put in the environment before the first use of sessionBus().
bool ServiceRegistered()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QLatin1String(app::mpris::ServiceName));
}

// Whether the program has ended, or ends within the bound.
bool Ended(QProcess& program) { return program.state() == QProcess::NotRunning || program.waitForFinished(20000); }

// Ends a program that a failed test left running.
void EndProgram(QProcess& program)
{
    // A program that has ended needs nothing more, so tests can call this at their end whatever
    // happened before.
    if (program.state() == QProcess::NotRunning)
        return;
    program.kill();
    // kill() only sends the signal; the wait collects the process, so that no QProcess is
    // destroyed while its program still runs.
    program.waitForFinished();
}

} // namespace

TEST(RemoteCommandLine, WithNoProgramToReachEachActionSaysSoAndEndsWith1)
{
    QTemporaryDir folder;
    QProcessEnvironment noBus = TheBus().Environment();
    // Nothing creates a socket at this path, so connecting fails at once. Merely removing the
    // variable would let a client look for the user's bus by other means.
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("no-bus")));
    struct Situation {
        const char* what;
        QProcessEnvironment environment;
        const char* says;
    };
    const Situation situations[] = {
        {"no program running", TheBus().Environment(), "Hollisk Transcription Tool is not running."},
        {"no session bus", noBus, "there is no session bus"},
    };
    // Both situations need the common name to be free: a player left over from another test would
    // answer the first seven commands.
    ASSERT_FALSE(ServiceRegistered());
    for (const Situation& situation : situations) {
        // Seven options in two situations make fourteen client runs; the trace names the pair that
        // failed.
        for (const char* option : {"--play", "--pause", "--toggle", "--cancel", "--raise", "--next", "--previous"}) {
            SCOPED_TRACE(std::string(situation.what) + " " + option);
            const ClientResult got = RunClient(Hollisk, {QLatin1String(option)}, situation.environment);
            EXPECT_EQ(got.exitCode, 1);
            EXPECT_TRUE(got.out.isEmpty()) << got.out.toStdString();
            EXPECT_TRUE(got.err.startsWith(QStringLiteral("hollisk: cannot send ") + QLatin1String(option)))
                << got.err.toStdString();
            EXPECT_TRUE(got.err.contains(QLatin1String(situation.says))) << got.err.toStdString();
        }
    }
}

TEST(ProgramOnTheBus, TheProgramServesTheBusUntilQuitEndsIt)
{
    QProcess program;
    program.setProcessEnvironment(TheBus().Environment());
    program.start(Hollisk, QStringList());
    ASSERT_TRUE(program.waitForStarted()) << program.errorString().toStdString();
    // waitForStarted() only says that the process exists; it takes the bus name later, so the name
    // is polled for. A miss is not fatal here, so that the test still reaches EndProgram().
    EXPECT_TRUE(PumpUntil(ServiceRegistered, 20000)) << program.readAllStandardError().toStdString();

    const ClientResult status = RunClient(QStringLiteral("playerctl"), Playerctl({QStringLiteral("status")}));
    EXPECT_EQ(status.out.trimmed(), QStringLiteral("Stopped")) << status.err.toStdString();
    const ClientResult raise = RunClient(Hollisk, {QStringLiteral("--raise")});
    EXPECT_EQ(raise.exitCode, 0) << raise.err.toStdString();
    EXPECT_TRUE(raise.err.isEmpty()) << raise.err.toStdString();
    const ClientResult quit = RunClient(QStringLiteral("dbus-send"), QuitCall);
    EXPECT_EQ(quit.exitCode, 0) << quit.err.toStdString();

    EXPECT_TRUE(Ended(program)) << "Quit did not end the program";
    // The exit code means something only after a normal exit, so a crash is ruled out before the
    // code is compared.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(ServiceRegistered());
    EndProgram(program);
}

// One window per recording: the first program holds the common name, the
// second waits for it under a name of its own; once the first ends, the
// second holds it, and the command line and playerctl reach it there.
TEST(ProgramOnTheBus, WhenTheFirstProgramEndsTheSecondTakesOverTheRemoteCommands)
{
    hollisk::testing::WavFixture files;
    const QString memo = QString::fromStdString(files.MakeWav("memo.wav", 150000));
    const QString meeting = QString::fromStdString(files.MakeWav("meeting.wav", 90000));
    const auto timestamp = [] { return RunClient(Hollisk, {QStringLiteral("--timestamp")}); };
    const auto players = [] {
        // playerctl prints one name to a line. Skipping empty parts drops the piece after the last
        // newline, so "hollisk\n" gives a list of one.
        return RunClient(QStringLiteral("playerctl"), {QStringLiteral("--list-all")})
            .out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const auto status = [] {
        return RunClient(QStringLiteral("playerctl"), Playerctl({QStringLiteral("status")})).out.trimmed();
    };
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();

    QProcess first;
    first.setProcessEnvironment(TheBus().Environment());
    first.start(Hollisk, {memo});
    ASSERT_TRUE(first.waitForStarted()) << first.errorString().toStdString();
    // Each poll sends the goto again, because an earlier one may come before the program serves
    // the bus or has its recording open. The condition holds only once a goto has taken effect,
    // which also sets the position that later tells the first program from the second.
    ASSERT_TRUE(PumpUntil(
        [&] {
            RunClient(Hollisk, {QStringLiteral("--goto"), QStringLiteral("1:00")});
            return timestamp().out == QStringLiteral("[00:01:00]\n");
        },
        20000))
        << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(TheBus().Environment());
    second.start(Hollisk, {meeting});
    ASSERT_TRUE(second.waitForStarted()) << second.errorString().toStdString();
    // Read after waitForStarted(), since the process id is 0 before that. Process 4711 would be
    // listed as hollisk.instance4711, because playerctl leaves out the common prefix of player
    // names.
    const QString instance = QStringLiteral("hollisk.instance%1").arg(second.processId());
    EXPECT_TRUE(PumpUntil([&] { return players().contains(instance); }, 20000))
        << players().join(QLatin1Char(' ')).toStdString();
    // The whole list is compared, which works because the private bus carries no players of the
    // user's desktop.
    EXPECT_EQ(players(), QStringList({QStringLiteral("hollisk"), instance}));
    EXPECT_EQ(timestamp().out, QStringLiteral("[00:01:00]\n")) << "the command line reaches the first";

    // The call is addressed to the common name, so it reaches the first program and leaves the
    // second running.
    EXPECT_EQ(RunClient(QStringLiteral("dbus-send"), QuitCall).exitCode, 0);
    EXPECT_TRUE(Ended(first)) << "Quit did not end the first program";
    // Checks who owns the name, not just that it exists, so an owner other than the second program
    // cannot pass. While nobody owns it the reply is an error, its value is 0 and the polling goes
    // on.
    EXPECT_TRUE(PumpUntil(
        [&] { return bus->servicePid(QLatin1String(app::mpris::ServiceName)).value() == second.processId(); }, 20000))
        << "the second program did not take the common name";

    // The second's recording lies open at its start, where the first's was at a minute.
    const ClientResult stamp = timestamp();
    EXPECT_EQ(stamp.exitCode, 0) << stamp.err.toStdString();
    EXPECT_EQ(stamp.out, QStringLiteral("[00:00:00]\n"));
    // The first toggle starts playback and the second pauses it. The status is polled after each,
    // since a client's exit need not coincide with the change of state.
    for (const char* now : {"Playing", "Paused"}) {
        const ClientResult toggle = RunClient(Hollisk, {QStringLiteral("--toggle")});
        EXPECT_EQ(toggle.exitCode, 0) << toggle.err.toStdString();
        EXPECT_TRUE(PumpUntil([&] { return status() == QLatin1String(now); }, 20000)) << status().toStdString();
    }
    // Its own name is given up: the desktop lists it once.
    EXPECT_EQ(players(), QStringList({QStringLiteral("hollisk")}));

    second.terminate();
    EXPECT_TRUE(Ended(second));
    // In a passing run both have ended by now and these calls return at once; they matter after a
    // failed expectation above.
    EndProgram(first);
    EndProgram(second);
}

TEST(ProgramOnTheBus, WithNoSessionBusTheProgramRunsAndSaysNothingOfIt)
{
    QTemporaryDir folder;
    QProcessEnvironment environment = TheBus().Environment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("no-bus")));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(Hollisk, QStringList());
    ASSERT_TRUE(program.waitForStarted()) << program.errorString().toStdString();
    // Still running a second on: it waits for its user rather than ending.
    EXPECT_FALSE(program.waitForFinished(1000));
    // waitForFinished() also returns false for a process that had already ended before the call,
    // so the state is needed to tell that case from a program still running.
    EXPECT_EQ(program.state(), QProcess::Running);
    program.terminate();
    EXPECT_TRUE(Ended(program));
    // Read only after the program has ended, so that messages written while it closes count too.
    // Ignoring case also catches spellings such as "D-Bus".
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_FALSE(errors.contains(QStringLiteral("bus"), Qt::CaseInsensitive)) << errors.toStdString();
    EndProgram(program);
}

// Quit is the close box: during a run the program goes on until the run
// ends, then ends with 0.
TEST(ProgramOnTheBus, QuitDuringARunEndsTheProgramWhenTheRunEnds)
{
    // Here the program runs inside the test process, so that the steps can look at Form1 directly
    // and the audio can be scripted, while the clients remain real processes.
    auto audio = std::make_shared<hollisk::testing::ScriptedAudioService>();
    audio->AddRecording("/recordings/a.wav", 60000);
    // 1 << 30 is 1073741824, a count too large to run out within the bound, so the run is left for
    // playerctl's stop to end.
    audio->SetBusyQueries(1 << 30);
    forms::TMediaPlayer::SetAudioService(audio);
    forms::TOpenDialog::SetExecutor([](forms::TOpenDialog& dialog) {
        dialog.FileName = QStringLiteral("/recordings/a.wav");
        return true;
    });
    hollisk::testing::MessageBoxRecorder recorder;
    // Filled in by the last step and checked after RunProgram() returns, when the state between
    // Quit and the end of the run can no longer be observed.
    bool runningAfterQuit = false;
    bool visibleAfterQuit = false;
    // Kept outside the step so that the client outlives it; its result is read only after the
    // program has ended.
    std::shared_ptr<QProcess> stop;
    Scenario scenario;
    // Each Client() adds two steps, so there are seven: 1 clicks, 2 and 3 are play, 4 waits for
    // the run, 5 and 6 are Quit, 7 sends stop. A stall at step 3 thus means that the play client
    // never finished.
    scenario
        .Then([] { return ui::Form1 != nullptr && ui::Form1->isVisible(); },
              [] { QTest::mouseClick(ui::Form1->Button1, Qt::LeftButton); })
        .Client(QStringLiteral("playerctl"), Playerctl({QStringLiteral("play")}))
        .Then([] { return ui::Form1->Running(); })
        .Client(QStringLiteral("dbus-send"), QuitCall)
        .Then([] { return forms::Application->Terminated(); },
              [&] {
                  // Both values are taken before the stop client starts, so they show the effect
                  // of Quit alone.
                  runningAfterQuit = ui::Form1->Running();
                  visibleAfterQuit = ui::Form1->isVisible();
                  stop =
                      hollisk::testing::StartClient(QStringLiteral("playerctl"), Playerctl({QStringLiteral("stop")}));
              });
    // Start() and not Run(), because RunProgram() below does the pumping that drives the timer. If
    // the bound passes, the callback has to make RunProgram() return; the window may not exist yet
    // by then, hence the null check.
    scenario.Start(20000, [] {
        if (ui::Form1 != nullptr)
            ui::Form1->CheckBox1->setChecked(true);
        forms::Application->Terminate();
    });
    const int code = app::RunProgram(*forms::Application, [] { app::CreateWindows(*forms::Application); });
    // These settings outlast the test, so they are put back before the checks: the ASSERT below
    // can leave the function early.
    forms::TOpenDialog::SetExecutor({});
    forms::TMediaPlayer::SetAudioService(nullptr);
    forms::Application->ResetEndFlag();

    EXPECT_TRUE(scenario.Done()) << "stalled at step " << scenario.StalledStep();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(runningAfterQuit) << "Quit cut the run short";
    EXPECT_TRUE(visibleAfterQuit);
    // Stays null when the scenario stalls before its last step, so the lines that dereference it
    // must not be reached.
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(Ended(*stop));
    EXPECT_EQ(stop->exitCode(), 0) << stop->readAllStandardError().toStdString();
    EXPECT_EQ(audio->log.plays.size(), 1u);
    EXPECT_TRUE(recorder.boxes.empty());
}
