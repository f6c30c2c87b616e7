// The playback speed from outside the window: MPRIS Rate, the remote
// command line and --speed at start, against the window's own keys and menu.
#include "tests/app/mpris_fixture.h"
#include "tests/app/session_bus.h"

#include <QAction>
#include <QDBusVariant>

#include <string>

using namespace hollisk;
using hollisk::testing::ClientResult;
using hollisk::testing::MprisTest;
using hollisk::testing::PlayerSignalRecorder;
using hollisk::testing::PumpUntil;
using hollisk::testing::RunClient;
using hollisk::testing::TheBus;

namespace {

// Each test sets the playback speed by one route and reads it back by the others. The fixture's
// tests work on a window in the test process, whose form and audio log they inspect directly,
// while SetRate and Property go through D-Bus and Remote runs the executable as a second process.
// The last test starts the executable itself and can see it only over the bus, through
// ReadProperty. RateIn unpacks the reply for both kinds.
const QString Hollisk = QStringLiteral(HOLLISK_EXECUTABLE);
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Blocks for up to 10 seconds. A failed call comes back as an error message, not as a Rate, so a
// caller must look at the reply's type to tell the two apart.
QDBusMessage ReadProperty(const QDBusConnection& bus, const char* name)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(app::mpris::ServiceName), QLatin1String(app::mpris::ObjectPath),
                                       PropertiesInterface, QStringLiteral("Get"));
    call.setArguments({QLatin1String(app::mpris::PlayerInterface), QLatin1String(name)});
    return bus.call(call, QDBus::Block, 10000);
}

// Get wraps its value in a D-Bus variant, so the number is two layers down. A reply without one,
// such as an error, falls through the default values to 0.0.
double RateIn(const QDBusMessage& reply)
{
    return reply.arguments().value(0).value<QDBusVariant>().variant().toDouble();
}

} // namespace

class SpeedOnTheBus : public MprisTest {
protected:
    void SetUp() override
    {
        MprisTest::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so it has to be asked
        // for here before the recording is loaded.
        if (HasFatalFailure())
            return;
        LoadRecording("/recordings/talk.wav", 60000);
    }

    double Property(const char* name)
    {
        const QDBusMessage reply = Call(PropertiesInterface, QStringLiteral("Get"),
                                        {QLatin1String(app::mpris::PlayerInterface), QLatin1String(name)});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return RateIn(reply);
    }

    void SetRate(double rate)
    {
        // Set takes its value as a variant, so the double is wrapped in a QDBusVariant; a bare one
        // would be sent with another signature.
        const QDBusMessage reply = Call(PropertiesInterface, QStringLiteral("Set"),
                                        {QLatin1String(app::mpris::PlayerInterface), QStringLiteral("Rate"),
                                         QVariant::fromValue(QDBusVariant(rate))});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        Settle();
    }

    void Remote(const char* option)
    {
        // The command must exit with 0 also where the speed cannot move further, as with --faster
        // at 150.
        const ClientResult got = RunClient(Hollisk, {QLatin1String(option)});
        EXPECT_EQ(got.exitCode, 0) << got.err.toStdString();
        Settle();
    }
};

TEST_F(SpeedOnTheBus, KeysMenuRateAndTheCommandLineSetOneSpeed)
{
    PlayerSignalRecorder recorder(Client());
    struct Step {
        const char* how;
        std::function<void()> act;
        int percent;
    };
    // The order matters: each step starts from the speed the one before it left. From 125,
    // --slower gives 120 and --faster 125 again; 0.77 lands on 75, the nearest multiple of 5; 3.0
    // stops at 150 and 0.1 at 50.
    const Step steps[] = {
        {"Ctrl+Minus", [this] { QTest::keyClick(form->SpinEdit1, Qt::Key_Minus, Qt::ControlModifier); }, 95},
        {"the menu's 0.75", [this] { form->SpeedMenu->SpeedActions()[3]->trigger(); }, 75},
        {"Rate 1.25", [this] { SetRate(1.25); }, 125},
        {"hollisk --slower", [this] { Remote("--slower"); }, 120},
        {"hollisk --faster", [this] { Remote("--faster"); }, 125},
        {"Rate 0.77, between steps", [this] { SetRate(0.77); }, 75},
        {"Rate 3, above the range", [this] { SetRate(3.0); }, 150},
        {"hollisk --faster at the top", [this] { Remote("--faster"); }, 150},
        {"Rate 0.1, below the range", [this] { SetRate(0.1); }, 50},
        {"hollisk --slower at the bottom", [this] { Remote("--slower"); }, 50},
        {"Ctrl+0", [this] { QTest::keyClick(form->Button1, Qt::Key_0, Qt::ControlModifier); }, 100},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.how);
        step.act();
        EXPECT_EQ(form->Speed->Percent(), step.percent);
        EXPECT_DOUBLE_EQ(Property("Rate"), step.percent / 100.0) << "Rate reads what the window plays at";
        // back() on an empty list is undefined, so this one must end the test. Looking at the last
        // entry alone lets a step that stays at 150 or 50 pass whether or not it adds another.
        ASSERT_FALSE(audio->log.speeds.empty());
        EXPECT_EQ(audio->log.speeds.back(), step.percent) << "the player plays at it";
        EXPECT_EQ(form->windowTitle().contains(QStringLiteral("(")), step.percent != 100) << "the caption follows";
    }
    EXPECT_DOUBLE_EQ(Property("MinimumRate"), 0.5);
    EXPECT_DOUBLE_EQ(Property("MaximumRate"), 1.5);
    // Every change is announced, with the new rate.
    ASSERT_TRUE(PumpUntil([&] {
        // The signals come over the bus after the steps have run. No step but the last gives 100
        // percent, so a latest rate of 1.0 means that the final change has arrived.
        return !recorder.changes.empty() && recorder.changes.back().value(QStringLiteral("Rate")).toDouble() == 1.0;
    }));
    EXPECT_DOUBLE_EQ(recorder.changes.front().value(QStringLiteral("Rate")).toDouble(), 0.95);
}

TEST_F(SpeedOnTheBus, ARateOfZeroOrNotANumberLeavesTheSpeed)
{
    // 80 is neither the lower limit nor the normal speed, so a zero taken as 50 or a reset to 100
    // would show.
    form->Speed->SetPercent(80);
    SetRate(0.0); // a pause, as MPRIS has it; with no run going, nothing to pause
    EXPECT_EQ(form->Speed->Percent(), 80);
    SetRate(std::nan(""));
    EXPECT_EQ(form->Speed->Percent(), 80) << "not a number changes nothing";
}

// The real program started at a speed, then stepped from the command line.
TEST(SpeedOfTheProgram, SpeedAtStartThenFasterFromAnotherCommand)
{
    QProcess program;
    program.setProcessEnvironment(TheBus().Environment());
    program.start(Hollisk, {QStringLiteral("--speed"), QStringLiteral("0.8")});
    ASSERT_TRUE(program.waitForStarted()) << program.errorString().toStdString();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // A started process need not be on the bus yet, so errors are polled through until Rate is
    // answered.
    ASSERT_TRUE(PumpUntil([&] { return ReadProperty(bus, "Rate").type() == QDBusMessage::ReplyMessage; }, 20000))
        << program.readAllStandardError().toStdString();
    EXPECT_DOUBLE_EQ(RateIn(ReadProperty(bus, "Rate")), 0.8);

    const ClientResult faster = RunClient(Hollisk, {QStringLiteral("--faster")});
    EXPECT_EQ(faster.exitCode, 0) << faster.err.toStdString();
    // One step of 5 takes 80 percent to 85. The running program may change after the command has
    // exited, hence the polling; an error reply reads as 0.0 and is simply tried again.
    EXPECT_TRUE(PumpUntil([&] { return RateIn(ReadProperty(bus, "Rate")) == 0.85; }, 10000));

    program.terminate();
    EXPECT_TRUE(program.waitForFinished(20000));
    // The expectation above does not leave the test, so a program that outlasts the 20 seconds
    // gets here and is killed and waited for.
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
    }
}
