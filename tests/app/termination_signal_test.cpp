// Termination signals end the real program at once and cleanly, whatever it
// is doing: the run stops, modal boxes close, the windows are destroyed, and
// the status is the one a shell reports for the signal, 128 + its number.
// MPRIS Quit ends it as well with a modal box or dialog open.
//
// The program is driven into each state by a small library of the tests,
// loaded into it with LD_PRELOAD (signal_driver.cpp).
#include "app/mpris/mpris_names.h"
#include "tests/app/session_bus.h"
#include "tests/support/wav_fixture.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <sys/types.h>

namespace {

// Bounds, not measurements: far beyond what any state needs, so that a
// program that does not end fails rather than stalls the suite.
constexpr int StartBoundMs = 20000;
constexpr int EndBoundMs = 10000;

class TerminationSignal : public ::testing::TestWithParam<const char*> {
protected:
    // Starts the program driven into the state, and waits until it is there.
    // False, with the reason recorded, when it does not get there.
    bool StartIn(QProcess& program, const char* state,
                 QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
    {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(HOLLISK_SIGNAL_DRIVER));
        environment.insert(QStringLiteral("HOLLISK_DRIVE"), QString::fromLatin1(state));
        environment.insert(QStringLiteral("HOLLISK_DRIVE_RECORDING"), QString::fromStdString(recording));
        // Under AddressSanitizer the preloaded driver comes before its runtime.
        QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        if (!asan.isEmpty())
            asan += QLatin1Char(':');
        environment.insert(QStringLiteral("ASAN_OPTIONS"), asan + QStringLiteral("verify_asan_link_order=0"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(HOLLISK_EXECUTABLE), QStringList());
        if (!program.waitForStarted()) {
            ADD_FAILURE() << program.errorString().toStdString();
            return false;
        }
        const QByteArray line = QByteArray(state) + '\n';
        while (!output.contains(line)) {
            if (!program.waitForReadyRead(StartBoundMs)) {
                ADD_FAILURE() << "the program did not get to \"" << state << "\"; it said: " << output.toStdString()
                              << program.readAllStandardError().toStdString();
                return false;
            }
            output += program.readAllStandardOutput();
        }
        return true;
    }

    // Waits for the end within the bound; kills the program past it. An end
    // that the test's own pumping already took counts.
    bool Finished(QProcess& program)
    {
        if (program.state() == QProcess::NotRunning || program.waitForFinished(EndBoundMs)) {
            output += program.readAllStandardOutput();
            return true;
        }
        program.kill();
        program.waitForFinished();
        return false;
    }

    hollisk::testing::WavFixture fixture;
    std::string recording = fixture.MakeWav("ten.wav", 10000);
    QByteArray output;
};

TEST_P(TerminationSignal, EndsTheProgramCleanlyWith128PlusItsNumber)
{
    const char* state = GetParam();
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        output.clear();
        QProcess program;
        if (!StartIn(program, state))
            continue;
        ::kill(static_cast<pid_t>(program.processId()), signalNumber);
        ASSERT_TRUE(Finished(program)) << "the program did not end at the signal";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "the signal killed the program";
        EXPECT_EQ(program.exitCode(), 128 + signalNumber) << program.readAllStandardError().toStdString();
        EXPECT_TRUE(output.contains("main window destroyed\n")) << output.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryState, TerminationSignal, ::testing::Values("idle", "run", "nested", "dialog", "box"),
                         [](const ::testing::TestParamInfo<const char*>& state) { return std::string(state.param); });

// MPRIS Quit is the close box: out of a run it ends the program with 0, also
// while an error box or the Load dialog holds a loop of its own.
using QuitOverTheBus = TerminationSignal;

TEST_P(QuitOverTheBus, EndsTheProgramWith0)
{
    QProcess program;
    ASSERT_TRUE(StartIn(program, GetParam(), hollisk::testing::TheBus().Environment()));
    const hollisk::testing::ClientResult quit = hollisk::testing::RunClient(
        QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--print-reply"),
         QStringLiteral("--dest=") + QLatin1String(hollisk::app::mpris::ServiceName),
         QLatin1String(hollisk::app::mpris::ObjectPath), QStringLiteral("org.mpris.MediaPlayer2.Quit")});
    EXPECT_EQ(quit.exitCode, 0) << quit.err.toStdString();
    ASSERT_TRUE(Finished(program)) << "Quit did not end the program";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(output.contains("main window destroyed\n")) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(OutOfARun, QuitOverTheBus, ::testing::Values("idle", "dialog", "box"),
                         [](const ::testing::TestParamInfo<const char*>& state) { return std::string(state.param); });

} // namespace
