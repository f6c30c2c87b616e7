#pragma once

#include "app/mpris/mpris_names.h"
#include "app/mpris/mpris_service.h"
#include "tests/app/session_bus.h"
#include "tests/support/pump.h"
#include "tests/ui/window_fixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace hollisk::testing {

// The program's windows on the scripted sound service, served on the test's
// own session bus, and a client connection of the test's own to that bus.
class MprisTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (HasFatalFailure())
            return;
        service = app::mpris::StartMprisService(*form, *form->Speed, *form->Timestamps);
        ASSERT_NE(service, nullptr) << "the service did not start on the test's bus";
        ASSERT_EQ(service->BusName(), QLatin1String(app::mpris::ServiceName));
    }

    // A play that sounds until it is stopped.
    static constexpr int Endless = 1 << 30;

    // Ends a run that is still going and silences the player.
    void EndRun()
    {
        form->CheckBox1->setChecked(true);
        form->MediaPlayer1->Stop();
    }

    static QDBusConnection Client()
    {
        return QDBusConnection::connectToBus(TheBus().Address(), QStringLiteral("test client"));
    }

    // A method call from the test's own client, answered while the test pumps.
    static QDBusMessage Call(const QString& interface, const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(app::mpris::ServiceName),
                                                           QLatin1String(app::mpris::ObjectPath), interface, method);
        call.setArguments(arguments);
        QDBusPendingCall pending = Client().asyncCall(call);
        PumpUntil([&] { return pending.isFinished(); }, 10000);
        return pending.reply();
    }

    static QVariantMap AllProperties(const char* interface)
    {
        const QDBusMessage reply = Call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"),
                                        {QLatin1String(interface)});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return qdbus_cast<QVariantMap>(reply.arguments().first());
    }

    // Returns once every action queued by earlier calls has run (unless one
    // started a run): the answer to a property read is made on the GUI
    // thread, after the actions queued before it.
    static void Settle()
    {
        Call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
             {QLatin1String(app::mpris::PlayerInterface), QStringLiteral("PlaybackStatus")});
    }

    app::mpris::MprisService* service = nullptr;
};

} // namespace hollisk::testing
