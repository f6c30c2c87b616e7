/*
 * Puts the program's player on D-Bus under the two MPRIS interfaces, with both adaptors working on
 * one PlayerControl. Property reads are answered at once from its present state, while the slots
 * hand over actions that it queues, so a caller's answer does not mean that the action has run.
 * Seeked goes the other way, from the control out through the player adaptor. Only OpenUri judges
 * its input here, and it sends its own error replies over the connection.
 */
#include "app/mpris/adaptors.h"

#include "app/desktop_identity.h"
#include "app/mpris/player_control.h"
#include "platform/audio/recording_formats.h"
#include "platform/forms/application.h"
#include "platform/forms/system_file_name.h"
#include "ui/playback_speed.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QUrl>

#include <climits>
#include <optional>
#include <utility>

namespace hollisk::app::mpris {

RootAdaptor::RootAdaptor(QObject* exported, PlayerControl& control) : QDBusAbstractAdaptor(exported), control_(control)
{
}

QString RootAdaptor::Identity() const { return QLatin1String(ProductName); }

QString RootAdaptor::DesktopEntry() const { return QLatin1String(ApplicationId); }

QStringList RootAdaptor::SupportedUriSchemes() const { return {QStringLiteral("file")}; }

QStringList RootAdaptor::SupportedMimeTypes() const
{
    QStringList types;
    // A string_view need not end in a null character, so its size is passed along with its data.
    for (const std::string_view type : audio::recordingMimeTypes())
        types.append(QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size())));
    return types;
}

void RootAdaptor::Raise() { control_.Raise(); }

void RootAdaptor::Quit() { control_.Quit(); }

PlayerAdaptor::PlayerAdaptor(QObject* exported, PlayerControl& control, QDBusConnection connection)
    : QDBusAbstractAdaptor(exported), control_(control), connection_(std::move(connection))
{
    // Signal to signal: the control knows nothing of D-Bus, and a signal emitted by an adaptor is
    // what Qt relays to the bus.
    connect(&control_, &PlayerControl::Seeked, this, &PlayerAdaptor::Seeked);
}

QString PlayerAdaptor::PlaybackStatus() const
{
    // There is no default case, so that a compiler can warn when a new status is left out. Stopped
    // leaves the switch for the last return, which also ends the function for any other value.
    switch (control_.Status()) {
    case PlaybackStatus::Playing:
        return QStringLiteral("Playing");
    case PlaybackStatus::Paused:
        return QStringLiteral("Paused");
    case PlaybackStatus::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

QVariantMap PlayerAdaptor::Metadata() const { return control_.Metadata(); }

qlonglong PlayerAdaptor::Position() const { return control_.PositionUs(); }

double PlayerAdaptor::Rate() const { return control_.Rate(); }

void PlayerAdaptor::SetRate(double rate) { control_.SetRate(rate); }

// Dividing by 100.0 keeps the fraction: 50 percent becomes 0.5, where whole-number division would
// give 0.
double PlayerAdaptor::MinimumRate() const { return ui::PlaybackSpeed::MinPercent / 100.0; }

double PlayerAdaptor::MaximumRate() const { return ui::PlaybackSpeed::MaxPercent / 100.0; }

bool PlayerAdaptor::HasRecording() const { return control_.HasRecording(); }

// MprisService compares this map with the one it took before and sends the entries that differ.
// The keys must therefore match the Q_PROPERTY names, and a property missing here can change
// without clients being told.
QVariantMap PlayerAdaptor::AnnouncedProperties() const
{
    const bool open = HasRecording();
    return {
        {QStringLiteral("PlaybackStatus"), PlaybackStatus()},
        {QStringLiteral("Metadata"), Metadata()},
        {QStringLiteral("CanPlay"), open},
        {QStringLiteral("CanPause"), open},
        {QStringLiteral("CanSeek"), open},
        {QStringLiteral("CanGoNext"), open},
        {QStringLiteral("CanGoPrevious"), open},
        {QStringLiteral("Rate"), Rate()},
    };
}

void PlayerAdaptor::Next() { control_.Step(1); }

void PlayerAdaptor::Previous() { control_.Step(-1); }

void PlayerAdaptor::Pause() { control_.Pause(); }

void PlayerAdaptor::PlayPause() { control_.PlayPause(); }

void PlayerAdaptor::Stop() { control_.Stop(); }

void PlayerAdaptor::Play() { control_.Play(); }

void PlayerAdaptor::Seek(qlonglong Offset) { control_.Seek(Offset); }

void PlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position)
{
    control_.SetPosition(TrackId.path(), Position);
}

void PlayerAdaptor::OpenUri(const QString& Uri, const QDBusMessage& call)
{
    // Only files on this machine, as SupportedUriSchemes says; they open as a
    // drop on the window opens them. A URI that cannot name one is the
    // caller's mistake, answered to the caller alone.
    const auto refuse = [&](const QString& why) {
        // Qt would otherwise send an empty success reply when the slot returns, and the caller
        // would be answered twice.
        call.setDelayedReply(true);
        connection_.send(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), why));
    };
    // Before any work on it: even with every byte escaped, a longer URI
    // names a path longer than the system takes.
    constexpr qsizetype LongestUri = sizeof("file://localhost") + 3 * PATH_MAX;
    // An escaped byte takes three characters, as %41 does. With a PATH_MAX of 4096 the limit is 17
    // + 3 * 4096 = 12305, the 17 counting the null that ends the literal.
    if (Uri.size() > LongestUri) {
        refuse(QStringLiteral("The URI is %1 characters long: no file name here is that long.").arg(Uri.size()));
        return;
    }
    const QUrl url(Uri);
    if (!url.isLocalFile()) {
        refuse(QStringLiteral("Only file: URIs can be opened."));
        return;
    }
    if (!forms::IsFileOnThisMachine(url)) {
        refuse(QStringLiteral("Files on other machines are not opened, and this one is on %1.").arg(url.host()));
        return;
    }
    const forms::SystemFileName path = forms::SystemFileName::FromUrl(url);
    if (const std::optional<QString> fault = path.Fault()) {
        refuse(forms::TApplication::WithFullStop(*fault));
        return;
    }
    control_.Open(path);
}

} // namespace hollisk::app::mpris
