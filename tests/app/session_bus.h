#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hollisk::testing {

// A session bus of the test's own: a dbus-daemon on a socket in a temporary
// folder. The whole test process uses it as its session bus, so the program
// under test and the real clients meet there and nowhere else.
class PrivateSessionBus {
public:
    // Starts the daemon and points DBUS_SESSION_BUS_ADDRESS at it; Error()
    // says what went wrong when it could not.
    PrivateSessionBus();
    ~PrivateSessionBus();

    QString Address() const { return address_; }
    std::string Error() const { return error_; }

    // The environment for a program under test: this bus, no display, no sound.
    QProcessEnvironment Environment() const;

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    std::string error_;
};

// The one bus of this test process, started before the first test.
PrivateSessionBus& TheBus();

// What a client program printed and how it ended.
struct ClientResult {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts a client program on the test's bus without waiting for it, so that
// a service in this process can answer it while the test pumps.
std::shared_ptr<QProcess> StartClient(const QString& program, const QStringList& arguments,
                                      const QProcessEnvironment& environment = TheBus().Environment());
// Its result once it has finished.
ClientResult ResultOf(QProcess& client);
// Starts a client and pumps until it has finished (outside a run only).
ClientResult RunClient(const QString& program, const QStringList& arguments,
                       const QProcessEnvironment& environment = TheBus().Environment());
// playerctl on this program's player.
inline QStringList Playerctl(QStringList arguments)
{
    arguments.prepend(QStringLiteral("hollisk"));
    arguments.prepend(QStringLiteral("--player"));
    return arguments;
}

// What the player announced on the bus, as a client of it hears it.
class PlayerSignalRecorder : public QObject {
    Q_OBJECT

public:
    explicit PlayerSignalRecorder(QDBusConnection connection);

    // The changed properties of each PropertiesChanged of the player.
    std::vector<QVariantMap> changes;
    // The position of each Seeked, in microseconds.
    std::vector<qlonglong> seeks;

public Q_SLOTS:
    void changed(const QString& interface, const QVariantMap& properties, const QStringList& invalidated);
    void seeked(qlonglong position);
};

// Steps that run one after another from a timer, so that they go on inside
// a run's own pumping (a run is a nested message loop) as well as outside.
class Scenario {
public:
    Scenario();

    // Waits until `ready` holds, then does `action`.
    Scenario& Then(std::function<bool()> ready, std::function<void()> action = {});
    // Starts a client and waits until it has finished; its result goes to `result`.
    Scenario& Client(const QString& program, const QStringList& arguments, ClientResult* result = nullptr);

    // Starts the steps; the ones still waiting when boundMs passes are given
    // up, `onBound` runs (to end a run that would go on) and Failed() is set.
    void Start(int boundMs, std::function<void()> onBound);
    // Starts the steps and pumps until all have run or the bound passed.
    // True when all have run.
    bool Run(int boundMs, std::function<void()> onBound);

    bool Done() const { return next_ >= steps_.size(); }
    bool Failed() const { return failed_; }
    // The step that was waiting when the bound passed, counted from 1.
    std::size_t StalledStep() const { return next_ + 1; }

private:
    struct Step {
        std::function<bool()> ready;
        std::function<void()> action;
    };
    void tick();

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    bool failed_ = false;
    QTimer timer_;
    qint64 deadline_ = 0;
    std::function<void()> onBound_;
};

} // namespace hollisk::testing
