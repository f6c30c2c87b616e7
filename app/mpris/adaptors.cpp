#include "app/mpris/adaptors.h"

#include "app/desktop_identity.h"
#include "app/mpris/remote_control.h"
#include "platform/audio/recording_formats.h"
#include "ui/playback_speed.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QUrl>

#include <utility>

namespace hollisk::app::mpris {

RootAdaptor::RootAdaptor(QObject* exported, RemoteControl& control) : QDBusAbstractAdaptor(exported), control_(control)
{
}

QString RootAdaptor::Identity() const { return QLatin1String(ProductName); }

QString RootAdaptor::DesktopEntry() const { return QLatin1String(ApplicationId); }

QStringList RootAdaptor::SupportedUriSchemes() const { return {QStringLiteral("file")}; }

QStringList RootAdaptor::SupportedMimeTypes() const
{
    QStringList types;
    for (const std::string_view type : audio::recordingMimeTypes())
        types.append(QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size())));
    return types;
}

void RootAdaptor::Raise() { control_.Raise(); }

void RootAdaptor::Quit() { control_.Quit(); }

PlayerAdaptor::PlayerAdaptor(QObject* exported, RemoteControl& control, QDBusConnection connection)
    : QDBusAbstractAdaptor(exported), control_(control), connection_(std::move(connection))
{
    connect(&control_, &RemoteControl::Seeked, this, &PlayerAdaptor::Seeked);
}

QString PlayerAdaptor::PlaybackStatus() const
{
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

double PlayerAdaptor::MinimumRate() const { return ui::PlaybackSpeed::MinPercent / 100.0; }

double PlayerAdaptor::MaximumRate() const { return ui::PlaybackSpeed::MaxPercent / 100.0; }

bool PlayerAdaptor::HasRecording() const { return control_.HasRecording(); }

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
    // drop on the window opens them.
    const QUrl url(Uri);
    if (!url.isLocalFile()) {
        call.setDelayedReply(true);
        connection_.send(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                               QStringLiteral("Only file: URIs can be opened.")));
        return;
    }
    control_.Open(url.toLocalFile());
}

} // namespace hollisk::app::mpris
