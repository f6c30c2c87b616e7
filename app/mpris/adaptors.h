#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

namespace hollisk::app::mpris {

class PlayerControl;

// org.mpris.MediaPlayer2: who the program is and what it opens.
class RootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    RootAdaptor(QObject* exported, PlayerControl& control);

    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const;
    QString DesktopEntry() const;
    QStringList SupportedUriSchemes() const;
    QStringList SupportedMimeTypes() const;

public Q_SLOTS:
    void Raise();
    void Quit();

private:
    PlayerControl& control_;
};

// org.mpris.MediaPlayer2.Player: the segment loop as a player.
class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ MinimumRate)
    Q_PROPERTY(double MaximumRate READ MaximumRate)
    Q_PROPERTY(bool CanGoNext READ HasRecording)
    Q_PROPERTY(bool CanGoPrevious READ HasRecording)
    Q_PROPERTY(bool CanPlay READ HasRecording)
    Q_PROPERTY(bool CanPause READ HasRecording)
    Q_PROPERTY(bool CanSeek READ HasRecording)
    Q_PROPERTY(bool CanControl READ CanControl)

public:
    PlayerAdaptor(QObject* exported, PlayerControl& control, QDBusConnection connection);

    QString PlaybackStatus() const;
    // The playback speed, pitch kept: 0.5 to 1.5 in steps of 0.05. A rate
    // outside is taken as the nearest end, one between steps as the nearest
    // step; 0 pauses, as MPRIS asks.
    double Rate() const;
    void SetRate(double rate);
    double MinimumRate() const;
    double MaximumRate() const;
    QVariantMap Metadata() const;
    double Volume() const { return 1.0; }
    qlonglong Position() const;
    bool HasRecording() const;
    bool CanControl() const { return true; }

    // The properties whose changes are announced, with their values now.
    QVariantMap AnnouncedProperties() const;

public Q_SLOTS:
    // A segment forward or back, as the right and left pedals go.
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
    // Opens a file on this machine as a drop on the window does; a URI that
    // names none (another scheme, another host, a name no file can have)
    // is answered with InvalidArgs.
    void OpenUri(const QString& Uri, const QDBusMessage& call);

Q_SIGNALS:
    void Seeked(qlonglong Position);

private:
    PlayerControl& control_;
    QDBusConnection connection_;
};

} // namespace hollisk::app::mpris
