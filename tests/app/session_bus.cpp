/*
 * Gives the tests a session bus of their own, runs real clients on it and plays out timed steps
 * against a program in this process. A global test environment starts the daemon before the first
 * test and puts its address into the process environment, from where this process and its children
 * take it. TheBus() is therefore valid only between that set-up and its tear-down. Clients are
 * started without blocking, because the service they call may live in this very process and can
 * answer only while events are pumped. RunClient() pumps by itself, whereas a Scenario advances
 * from a timer in whatever event loop is running.
 */
#include "tests/app/session_bus.h"

#include "app/mpris/mpris_names.h"
#include "tests/support/pump.h"

#include <QCoreApplication>
#include <QDateTime>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <sys/prctl.h>

namespace hollisk::testing {

PrivateSessionBus::PrivateSessionBus()
{
    const QString socket = folder_.filePath(QStringLiteral("bus"));
    // The services it starts on demand see neither the user's display nor
    // the user's bus, and it ends with the test, however that ends.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        environment.remove(QLatin1String(name));
    daemon_.setProcessEnvironment(environment);
    // Runs in the child between fork and exec. The kernel then sends SIGTERM when the parent dies,
    // which covers a crash, where the destructor never runs.
    daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // With --nofork the daemon stays the direct child, so daemon_ can watch and end it. A daemon
    // that forked away would escape both.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--address=unix:path=") + socket, QStringLiteral("--print-address")});
    if (!daemon_.waitForStarted()) {
        // address_ stays empty on both failure paths, and that is what SetUp() tests for.
        error_ = "dbus-daemon does not start (" + daemon_.errorString().toStdString() + "); scripts/setup installs it";
        return;
    }
    // It prints its address once it listens.
    while (!daemon_.canReadLine()) {
        // A chunk of output need not be a whole line, hence the loop. The wait also fails when the
        // daemon exits early, and the ten seconds apply to each wait.
        if (!daemon_.waitForReadyRead(10000)) {
            error_ = "dbus-daemon printed no address: " + daemon_.readAllStandardError().toStdString();
            return;
        }
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    // Must happen before the first QDBusConnection::sessionBus(), which connects once and keeps
    // that connection. The final 1 replaces an address inherited from the user's session.
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8().constData(), 1);
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (daemon_.state() == QProcess::NotRunning)
        return;
    daemon_.terminate();
    // A daemon that ignores SIGTERM for five seconds is killed. The folder with the socket is
    // removed only afterwards, because folder_ is declared before daemon_ and so destroyed after
    // it.
    if (!daemon_.waitForFinished(5000)) {
        daemon_.kill();
        daemon_.waitForFinished();
    }
}

QProcessEnvironment PrivateSessionBus::Environment() const
{
    // A fresh copy on each call, so a test can change its own, for instance to point at a missing
    // bus.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    return environment;
}

namespace {
std::unique_ptr<PrivateSessionBus>& busSlot()
{
    static std::unique_ptr<PrivateSessionBus> bus;
    return bus;
}

// Started before the first test, so that nothing in the process reaches
// another session bus first; stopped while the application object lives.
class BusEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        busSlot() = std::make_unique<PrivateSessionBus>();
        // A fatal failure here makes googletest skip the tests, so none runs against an empty
        // address.
        ASSERT_FALSE(busSlot()->Address().isEmpty()) << busSlot()->Error();
    }
    void TearDown() override { busSlot().reset(); }
};

// Registers during static initialisation, before main() runs the tests. googletest owns the object
// and deletes it, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const busEnvironment = ::testing::AddGlobalTestEnvironment(new BusEnvironment);
} // namespace

PrivateSessionBus& TheBus() { return *busSlot(); }

std::shared_ptr<QProcess> StartClient(const QString& program, const QStringList& arguments,
                                      const QProcessEnvironment& environment)
{
    auto client = std::make_shared<QProcess>();
    client->setProcessEnvironment(environment);
    client->start(program, arguments);
    return client;
}

ClientResult ResultOf(QProcess& client)
{
    ClientResult result;
    result.finished = client.state() == QProcess::NotRunning && client.error() != QProcess::FailedToStart;
    // A client ended by a signal has no meaningful exit code; -1 keeps it from matching an
    // expected one.
    result.exitCode = client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
    result.out = QString::fromLocal8Bit(client.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(client.readAllStandardError());
    if (client.error() == QProcess::FailedToStart)
        result.err = client.program() + QStringLiteral(" does not start; scripts/setup installs it");
    return result;
}

ClientResult RunClient(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    const std::shared_ptr<QProcess> client = StartClient(program, arguments, environment);
    // A client still running after 20 seconds is reported with finished false, and is killed when
    // the last pointer to it goes.
    PumpUntil([&] { return client->state() == QProcess::NotRunning; }, 20000);
    return ResultOf(*client);
}

PlayerSignalRecorder::PlayerSignalRecorder(QDBusConnection connection)
{
    const QString service = QLatin1String(app::mpris::ServiceName);
    const QString path = QLatin1String(app::mpris::ObjectPath);
    connection.connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                       QStringLiteral("PropertiesChanged"), this, SLOT(changed(QString, QVariantMap, QStringList)));
    connection.connect(service, path, QLatin1String(app::mpris::PlayerInterface), QStringLiteral("Seeked"), this,
                       SLOT(seeked(qlonglong)));
}

void PlayerSignalRecorder::changed(const QString& interface, const QVariantMap& properties, const QStringList&)
{
    // PropertiesChanged is sent for every interface of the object, with the interface as its first
    // argument; changes of the others are dropped.
    if (interface == QLatin1String(app::mpris::PlayerInterface))
        changes.push_back(properties);
}

void PlayerSignalRecorder::seeked(qlonglong position) { seeks.push_back(position); }

Scenario::Scenario()
{
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
}

Scenario& Scenario::Then(std::function<bool()> ready, std::function<void()> action)
{
    steps_.push_back({std::move(ready), std::move(action)});
    return *this;
}

Scenario& Scenario::Client(const QString& program, const QStringList& arguments, ClientResult* result)
{
    // The process does not exist yet when the steps are built, so both share a slot that the first
    // fills and the second reads. `result` is written only when the second step runs and must stay
    // valid until then.
    auto client = std::make_shared<std::shared_ptr<QProcess>>();
    Then([] { return true; }, [client, program, arguments] { *client = StartClient(program, arguments); });
    return Then([client] { return (*client)->state() == QProcess::NotRunning; },
                [client, result] {
                    const ClientResult got = ResultOf(**client);
                    if (result != nullptr)
                        *result = got;
                });
}

void Scenario::Start(int boundMs, std::function<void()> onBound)
{
    deadline_ = QDateTime::currentMSecsSinceEpoch() + boundMs;
    onBound_ = std::move(onBound);
    timer_.start();
}

bool Scenario::Run(int boundMs, std::function<void()> onBound)
{
    Start(boundMs, std::move(onBound));
    while (!Done() && !failed_)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return Done();
}

void Scenario::tick()
{
    // Steps whose condition already holds run in the same tick.
    while (!Done() && steps_[next_].ready()) {
        // Advanced first, so that no step runs twice.
        const Step& step = steps_[next_++];
        // `step` refers into steps_, so an action must not add steps: growing the vector could
        // move them.
        if (step.action)
            step.action();
    }
    if (Done()) {
        timer_.stop();
        return;
    }
    // Checked only while a step is still waiting, so a scenario that completes late still counts
    // as done. Started at 1000 with a bound of 20000, it fails from 21001 on. The timer stops
    // before onBound_ runs, so the callback runs once.
    if (!failed_ && QDateTime::currentMSecsSinceEpoch() > deadline_) {
        failed_ = true;
        timer_.stop();
        if (onBound_)
            onBound_();
    }
}

} // namespace hollisk::testing
