/*
 * Carries one command-line action to the running program over the session bus and turns the
 * outcome into an exit code. SendRemoteAction looks the action up in callFor, then either makes
 * one method call or, for a step of the speed, reads the player's Rate and writes it back changed.
 * Both ways leave their last answer in the same reply, so success and errors are judged once, at
 * the end. The calls block, so the answer or the timeout has come before the function returns.
 */
#include "app/remote_client.h"

#include "app/desktop_identity.h"
#include "app/mpris/mpris_names.h"
#include "app/place_adaptor.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>

#include <cstdio>

namespace hollisk::app {

namespace {

// What an action becomes on the bus, with the option's name for error messages. A null method
// means that the action has no method of its own and steps the Rate property instead.
struct RemoteCall {
    const char* option;
    const char* interface;
    const char* method;
};

RemoteCall callFor(RemoteAction action)
{
    switch (action) {
    case RemoteAction::Play:
        return {"--play", mpris::PlayerInterface, "Play"};
    case RemoteAction::Pause:
        return {"--pause", mpris::PlayerInterface, "Pause"};
    case RemoteAction::Toggle:
        return {"--toggle", mpris::PlayerInterface, "PlayPause"};
    case RemoteAction::Cancel:
        return {"--cancel", mpris::PlayerInterface, "Stop"};
    case RemoteAction::Next:
        return {"--next", mpris::PlayerInterface, "Next"};
    case RemoteAction::Previous:
        return {"--previous", mpris::PlayerInterface, "Previous"};
    case RemoteAction::Slower:
        return {"--slower", mpris::PlayerInterface, nullptr};
    case RemoteAction::Faster:
        return {"--faster", mpris::PlayerInterface, nullptr};
    case RemoteAction::GoTo:
        return {"--goto", PlaceInterface, "GoTo"};
    case RemoteAction::Timestamp:
        return {"--timestamp", PlaceInterface, "Timestamp"};
    // None shares Raise's answer, given after the switch, so the caller gets a usable call for it
    // too.
    case RemoteAction::Raise:
    case RemoteAction::None:
        break;
    }
    return {"--raise", mpris::RootInterface, "Raise"};
}

// One step of the speed, as the player's Rate: read it, then write it moved
// by the step (the program keeps it within its range).
constexpr double RateStep = 0.05;

QDBusMessage propertyCall(const char* method, const QVariantList& arguments)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(mpris::ServiceName), QLatin1String(mpris::ObjectPath),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QLatin1String(method));
    call.setArguments(arguments);
    return call;
}

int fail(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    return 1;
}

// The program answers at once and acts afterwards; one that takes longer
// than this is stuck, not busy.
constexpr int AnswerTimeoutMs = 10000;

} // namespace

int SendRemoteAction(RemoteAction action, const QString& executable, std::int64_t goToMs)
{
    const RemoteCall call = callFor(action);
    const QString product = QLatin1String(ProductName);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return fail(QStringLiteral("%1: cannot send %2: there is no session bus to reach a running %3 (%4).\n")
                        .arg(executable, QLatin1String(call.option), product, bus.lastError().message()));
    }
    QDBusMessage reply;
    if (call.method != nullptr) {
        QDBusMessage request =
            QDBusMessage::createMethodCall(QLatin1String(mpris::ServiceName), QLatin1String(mpris::ObjectPath),
                                           QLatin1String(call.interface), QLatin1String(call.method));
        // The time goes out as a qlonglong, D-Bus's signed 64-bit integer, to match the parameter
        // of PlaceAdaptor::GoTo.
        if (action == RemoteAction::GoTo)
            request << QVariant::fromValue<qlonglong>(goToMs);
        reply = bus.call(request, QDBus::Block, AnswerTimeoutMs);
    } else {
        // Slower and Faster take two calls: at a Rate of 1.0, Faster reads 1.0 and writes 1.05,
        // Slower writes 0.95. If the read fails, nothing is written and its error is reported
        // below.
        const QString rate = QStringLiteral("Rate");
        reply = bus.call(propertyCall("Get", {QLatin1String(call.interface), rate}), QDBus::Block, AnswerTimeoutMs);
        if (reply.type() != QDBusMessage::ErrorMessage) {
            // Get answers with a D-Bus variant, so the number is unwrapped from a QDBusVariant
            // here; Set expects a variant too, hence the wrapping of the new value.
            const double now = reply.arguments().value(0).value<QDBusVariant>().variant().toDouble();
            const double step = action == RemoteAction::Slower ? -RateStep : RateStep;
            reply = bus.call(
                propertyCall("Set",
                             {QLatin1String(call.interface), rate, QVariant::fromValue(QDBusVariant(now + step))}),
                QDBus::Block, AnswerTimeoutMs);
        }
    }
    if (reply.type() != QDBusMessage::ErrorMessage) {
        if (action == RemoteAction::Timestamp)
            std::fputs((reply.arguments().value(0).toString() + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
        return 0;
    }
    const QDBusError error(reply);
    // ServiceUnknown means that nobody owns the program's name on the bus. Other errors, a timeout
    // among them, are reported with their own message.
    if (error.type() == QDBusError::ServiceUnknown) {
        return fail(QStringLiteral("%1: cannot send %2: %3 is not running.\n")
                        .arg(executable, QLatin1String(call.option), product));
    }
    return fail(QStringLiteral("%1: the running %3 did not take %2: %4\n")
                    .arg(executable, QLatin1String(call.option), product, error.message()));
}

} // namespace hollisk::app
