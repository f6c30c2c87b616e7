// Going to a time and taking a timestamp from outside the window: the
// program's own interface beside MPRIS, reached by the command line.
#include "app/place_adaptor.h"
#include "tests/app/mpris_fixture.h"
#include "tests/app/session_bus.h"
#include "tests/support/wav_fixture.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

using namespace hollisk;
using hollisk::testing::ClientResult;
using hollisk::testing::MprisTest;
using hollisk::testing::PumpUntil;
using hollisk::testing::RunClient;
using hollisk::testing::TheBus;

namespace {

// The macro has to be a string literal, as QStringLiteral takes nothing else. The one executable
// is used in two ways here: started with a recording it is the program with its window, started
// with an option such as --goto it is a client that sends a request and ends.
const QString Hollisk = QStringLiteral(HOLLISK_EXECUTABLE);

// Asks in a new process at each call, so the answer is the place at that moment. The output keeps
// its line break, which the comparisons below include.
ClientResult Timestamp() { return RunClient(Hollisk, {QStringLiteral("--timestamp")}); }

} // namespace

using PlaceOnTheBus = MprisTest;

// The window is in this process and the client in another, so each step is checked from both
// sides: the selector as the form has it, and the timestamp as the command line prints it.
TEST_F(PlaceOnTheBus, GoToMovesTheSelectorAndTimestampPrintsWhatTheWindowWouldCopy)
{
    // The recording is 120.4 s long and the selector counts whole seconds, so its last place is
    // 120.
    LoadRecording("/recordings/talk.wav", 120400);
    // One number serves two checks: second is the selector's position, and times 1000 the
    // segment's start in milliseconds.
    struct Step {
        QStringList arguments;
        int second;
        const char* stamp;
    };
    // Each target differs from the place the step before it left, so a --goto that did nothing
    // would show. 1:30 is 60 + 30 = 90; 42.7 loses its fraction rather than rounding to 43; 10:00
    // is 600, held to 120. The last step leaves the selector at 0, which the checks after the loop
    // count on.
    const Step steps[] = {
        {{QStringLiteral("--goto"), QStringLiteral("1:30")}, 90, "[00:01:30]\n"},
        {{QStringLiteral("--goto=[00:00:42.7]")}, 42, "[00:00:42]\n"},
        {{QStringLiteral("--goto"), QStringLiteral("10:00")}, 120, "[00:02:00]\n"}, // past the end: the end
        {{QStringLiteral("--goto"), QStringLiteral("0")}, 0, "[00:00:00]\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.arguments.join(QLatin1Char(' ')).toStdString());
        const ClientResult went = RunClient(Hollisk, step.arguments);
        EXPECT_EQ(went.exitCode, 0) << went.err.toStdString();
        // A --goto that worked is silent on both streams.
        EXPECT_TRUE(went.out.isEmpty() && went.err.isEmpty()) << went.out.toStdString() << went.err.toStdString();
        EXPECT_EQ(form->ScrollBar2->Position(), step.second);
        EXPECT_EQ(form->segmentStartMs(), step.second * 1000) << "as the selector's own handler has it";
        const ClientResult stamp = Timestamp();
        EXPECT_EQ(stamp.exitCode, 0) << stamp.err.toStdString();
        EXPECT_EQ(stamp.out.toStdString(), step.stamp);
        EXPECT_TRUE(stamp.err.isEmpty()) << stamp.err.toStdString();
    }
    // The offset is one hour in milliseconds. With the selector at 0 from the last step, the stamp
    // is the offset alone, now with a tenth.
    form->Timestamps->SetFormat(ui::TimestampFormat::BracketedTenths);
    form->Timestamps->SetOffsetMs(3600000);
    EXPECT_EQ(Timestamp().out, QStringLiteral("[01:00:00.0]\n")) << "in the format and with the offset the menu set";

    // A wrong time is the command line's mistake: nothing is sent.
    const ClientResult wrong = RunClient(Hollisk, {QStringLiteral("--goto"), QStringLiteral("1:99")});
    // A mistake in the arguments ends with 2, apart from the 1 that a program not running gives.
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("up to 59"))) << wrong.err.toStdString();
    // Still where the last step left it. Had 1:99 been taken as 60 + 99 = 159 seconds, the
    // selector would stand at the end, 120.
    EXPECT_EQ(form->ScrollBar2->Position(), 0);
}

TEST_F(PlaceOnTheBus, TheInterfaceSitsBesideThePlayerOnItsObject)
{
    // Introspection is the object's own account of its interfaces, so this sees what a client on
    // the bus would see.
    const QDBusMessage reply =
        Call(QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    // Fatal, as an error reply carries no XML for the checks below to search.
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QString xml = reply.arguments().value(0).toString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<interface name=\"%1\">").arg(QLatin1String(app::PlaceInterface))))
        << xml.toStdString();
    // The match is on exact text, line break and indentation included. Type x is a signed 64-bit
    // integer and s a string; the argument of GoTo has a name, the result of Timestamp has none.
    EXPECT_TRUE(xml.contains(QStringLiteral("<method name=\"GoTo\">\n      <arg name=\"Milliseconds\" type=\"x\" "
                                            "direction=\"in\"/>")))
        << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<method name=\"Timestamp\">\n      <arg type=\"s\" direction=\"out\"/>")))
        << xml.toStdString();
}

// The real program, started with a recording, and the real command line.
TEST(PlaceOfTheProgram, GoToAndTimestampReachTheProgramThatRuns)
{
    hollisk::testing::WavFixture files;
    // 150 s, so the end is at 2:30.
    const QString recording = QString::fromStdString(files.MakeWav("talk.wav", 150000));
    QProcess program;
    // The program has to be on the test's own bus for the clients to find it.
    program.setProcessEnvironment(TheBus().Environment());
    program.start(Hollisk, {recording});
    ASSERT_TRUE(program.waitForStarted()) << program.errorString().toStdString();
    // Once the recording is open, a --goto stays where it put the selector.
    QString stamp;
    // Each pass sends the --goto anew, since one sent before the program is on the bus or before
    // the recording is open is lost. The stamp tells which pass took hold.
    EXPECT_TRUE(PumpUntil(
        [&] {
            RunClient(Hollisk, {QStringLiteral("--goto"), QStringLiteral("2:05")});
            stamp = Timestamp().out;
            return stamp == QStringLiteral("[00:02:05]\n");
        },
        20000))
        << stamp.toStdString() << program.readAllStandardError().toStdString();
    // An hour is past the end: the request succeeds and the selector stops at 150 s, 2:30.
    const ClientResult end = RunClient(Hollisk, {QStringLiteral("--goto"), QStringLiteral("1:00:00")});
    EXPECT_EQ(end.exitCode, 0) << end.err.toStdString();
    EXPECT_EQ(Timestamp().out, QStringLiteral("[00:02:30]\n"));

    program.terminate();
    // Not fatal, so that a program that fails to end is still killed below.
    EXPECT_TRUE(program.waitForFinished(20000));
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
    }
}

// The memory of where the user stopped, through the real program's ends:
// paused in one run of it, picked up by the next.
TEST(PlaceOfTheProgram, APauseInOneRunOfTheProgramIsWhereTheNextStarts)
{
    hollisk::testing::WavFixture files;
    const QString recording = QString::fromStdString(files.MakeWav("talk.wav", 150000));
    // Made outside the loop, so that both runs share one settings folder: what the first writes,
    // the second reads.
    const QTemporaryDir configuration;
    ASSERT_TRUE(QDir(configuration.path()).mkpath(QStringLiteral("hollisk")));
    {
        // The inner block ends the settings object before the program starts, and its destructor
        // writes the value to the file.
        QSettings settings(configuration.filePath(QStringLiteral("hollisk/hollisk.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Resume/Enabled"), true);
    }
    QProcessEnvironment environment = TheBus().Environment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configuration.path());
    // Asks through a player control tool rather than the program's own command line; trimming
    // takes off the line break, so the bare words compare equal.
    const auto status = [] {
        return RunClient(QStringLiteral("playerctl"), hollisk::testing::Playerctl({QStringLiteral("status")}))
            .out.trimmed();
    };
    // The same start and the same end in both passes; only the middle differs. The first sets the
    // place and pauses there, the second sends no --goto and just looks.
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first run of the program" : "second run of the program");
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(Hollisk, {recording});
        ASSERT_TRUE(program.waitForStarted()) << program.errorString().toStdString();
        if (first) {
            QString stamp;
            EXPECT_TRUE(PumpUntil(
                [&] {
                    RunClient(Hollisk, {QStringLiteral("--goto"), QStringLiteral("1:00")});
                    stamp = Timestamp().out;
                    return stamp == QStringLiteral("[00:01:00]\n");
                },
                20000))
                << stamp.toStdString();
            EXPECT_EQ(RunClient(Hollisk, {QStringLiteral("--play")}).exitCode, 0);
            // The wait for Playing comes before the pause, and the wait for Paused before the
            // quit. Without them a request could arrive before the one ahead of it had taken
            // effect, and the run would end without a pause to remember.
            EXPECT_TRUE(PumpUntil([&] { return status() == QStringLiteral("Playing"); }, 20000));
            EXPECT_EQ(RunClient(Hollisk, {QStringLiteral("--pause")}).exitCode, 0);
            EXPECT_TRUE(PumpUntil([&] { return status() == QStringLiteral("Paused"); }, 20000));
        } else {
            // Once the recording is open, its place is back.
            EXPECT_TRUE(PumpUntil([&] { return Timestamp().out == QStringLiteral("[00:01:00]\n"); }, 20000))
                << Timestamp().out.toStdString();
        }
        // A request over the bus lets the program end by its own path, so its exit code can be
        // checked. With --print-reply the tool waits for the answer, and its own exit code tells
        // of a refusal.
        const ClientResult quit =
            RunClient(QStringLiteral("dbus-send"),
                      {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                       QStringLiteral("--dest=") + QLatin1String(app::mpris::ServiceName),
                       QLatin1String(app::mpris::ObjectPath), QStringLiteral("org.mpris.MediaPlayer2.Quit")});
        EXPECT_EQ(quit.exitCode, 0) << quit.err.toStdString();
        // The client's wait runs the event loop, which may have seen the
        // program end already.
        EXPECT_TRUE(program.state() == QProcess::NotRunning || program.waitForFinished(20000));
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }
}

TEST(PlaceOfTheProgram, WithNoProgramRunningBothEndWith1AndPrintNoTimestamp)
{
    // A program still on the bus from elsewhere would answer both commands, and the test would say
    // nothing about its absence.
    ASSERT_FALSE(
        QDBusConnection::sessionBus().interface()->isServiceRegistered(QLatin1String(app::mpris::ServiceName)));
    const QStringList commands[] = {{QStringLiteral("--timestamp")}, {QStringLiteral("--goto"), QStringLiteral("5")}};
    for (const QStringList& arguments : commands) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const ClientResult got = RunClient(Hollisk, arguments);
        EXPECT_EQ(got.exitCode, 1);
        EXPECT_TRUE(got.out.isEmpty()) << got.out.toStdString();
        // Only the option is named in the message: for --goto 5 it begins "hollisk: cannot send
        // --goto".
        EXPECT_TRUE(got.err.startsWith(QStringLiteral("hollisk: cannot send ") + arguments.first()))
            << got.err.toStdString();
        EXPECT_TRUE(got.err.contains(QStringLiteral("is not running"))) << got.err.toStdString();
    }
}
