/*
 * Turns media-player requests into actions on the window's transport and reports the transport's
 * state back in MPRIS terms, with times in microseconds where the transport counts milliseconds.
 * Requests go through post(), and their conditions are tested when the queued action runs, since
 * the state may have changed by then; only a new playback rate is set directly. In the other
 * direction, signals from the transport and the speed update the pause flag, the track number and
 * the end of the last play, and are passed on as StateChanged or Seeked.
 */
#include "app/mpris/player_control.h"

#include "platform/forms/handler_boundary.h"
#include "ui/playback_arithmetic.h"
#include "ui/playback_speed.h"
#include "ui/transport.h"

#include <QDBusObjectPath>
#include <QUrl>

#include <utility>

namespace hollisk::app::mpris {

namespace {
constexpr qint64 UsPerMs = 1000;
} // namespace

PlayerControl::PlayerControl(ui::Transport& transport, ui::PlaybackSpeed& speed, QObject* parent)
    : QObject(parent), transport_(transport), speed_(speed)
{
    // A new run is the end of a pause. RunEnded leaves paused_ alone, because the run that Pause()
    // stops also ends, and the status has to stay Paused after that.
    connect(&transport_, &ui::Transport::RunStarted, this, [this] {
        paused_ = false;
        Q_EMIT StateChanged();
    });
    connect(&transport_, &ui::Transport::RunEnded, this, &PlayerControl::StateChanged);
    connect(&transport_, &ui::Transport::SegmentPlayRequested, this, &PlayerControl::onSegmentPlayRequested);
    connect(&transport_, &ui::Transport::RecordingChanged, this, &PlayerControl::onRecordingChanged);
    connect(&speed_, &ui::PlaybackSpeed::Changed, this, &PlayerControl::StateChanged);
    // A recording opened before this object existed sent its RecordingChanged unheard, so it gets
    // its number here.
    if (HasRecording())
        recordingNumber_ = 1;
}

// The queued call is tied to this object, so Qt drops it if the object is destroyed first. Actions
// must capture their arguments by value: the caller's references may be gone by the time they run.
template <typename Action> void PlayerControl::post(Action action)
{
    QMetaObject::invokeMethod(
        this, [guarded = forms::Guarded(std::move(action))]() mutable { guarded(); }, Qt::QueuedConnection);
}

void PlayerControl::Play()
{
    post([this] {
        if (!transport_.Running())
            transport_.PlayAsAClickWould();
    });
}

double PlayerControl::Rate() const { return speed_.Value(); }

void PlayerControl::SetRate(double rate)
{
    // Zero never reaches speed_, so Rate() keeps its value and the next Play goes on at the speed
    // set before.
    if (rate == 0.0) {
        Pause();
        return;
    }
    speed_.SetValue(rate);
}

void PlayerControl::Pause()
{
    post([this] {
        if (transport_.Running())
            pauseRun();
    });
}

void PlayerControl::PlayPause()
{
    post([this] {
        if (transport_.Running())
            pauseRun();
        else
            transport_.PlayAsAClickWould();
    });
}

void PlayerControl::pauseRun()
{
    transport_.Pause();
    // Paused from now on, though the run ends only once the pumping that
    // brought this call returns to it.
    paused_ = true;
    Q_EMIT StateChanged();
}

void PlayerControl::Step(int direction)
{
    post([this, direction] {
        if (HasRecording())
            transport_.StepSegment(direction);
    });
}

void PlayerControl::Stop()
{
    post([this] { transport_.Cancel(); });
}

void PlayerControl::Open(const forms::SystemFileName& path)
{
    post([this, path] { transport_.OpenFile(path); });
}

void PlayerControl::Raise()
{
    post([this] {
        if (transport_.isMinimized())
            transport_.showNormal();
        transport_.show();
        transport_.raise();
        transport_.activateWindow();
    });
}

void PlayerControl::Quit()
{
    post([this] { transport_.close(); });
}

void PlayerControl::SetPosition(const QString& trackId, qint64 positionUs)
{
    // The track is compared when the action runs: if another recording was opened in the meantime,
    // TrackId() has changed and the request is dropped.
    post([this, trackId, positionUs] {
        if (HasRecording() && trackId == TrackId())
            moveStartTo(positionUs);
    });
}

void PlayerControl::Seek(qint64 offsetUs)
{
    post([this, offsetUs] {
        if (!HasRecording())
            return;
        // Any offset a caller sends is taken, without overflow: one past
        // either end goes to that end, as MPRIS reads a huge seek.
        const qint64 position = PositionUs();
        // The offset is compared with the room left on each side before anything is added. At 20 s
        // of a 60 s recording, an offset of 40,000,000 or more goes to the end and one of
        // -20,000,000 or less to 0, so the sum in the last branch stays within the recording.
        const qint64 lengthUs = transport_.LengthMs() * UsPerMs;
        if (offsetUs >= lengthUs - position)
            moveStartTo(lengthUs);
        else if (offsetUs <= -position)
            moveStartTo(0);
        else
            moveStartTo(position + offsetUs);
    });
}

// Both ends are valid positions. The division drops any part of a millisecond: 1,234,567 becomes
// 1234.
void PlayerControl::moveStartTo(qint64 positionUs)
{
    const qint64 lengthUs = transport_.LengthMs() * UsPerMs;
    if (positionUs < 0 || positionUs > lengthUs)
        return;
    // As a drag: the thumb goes there, then the selector reports where it is.
    transport_.MoveStartTo(positionUs / UsPerMs);
}

PlaybackStatus PlayerControl::Status() const
{
    // Tested before Running(), which can still be true just after pauseRun().
    if (paused_)
        return PlaybackStatus::Paused;
    return transport_.Running() ? PlaybackStatus::Playing : PlaybackStatus::Stopped;
}

bool PlayerControl::HasRecording() const { return transport_.HasRecording(); }

QString PlayerControl::TrackId() const
{
    return QStringLiteral("/org/hollisk/TranscriptionTool/Recording/%1").arg(recordingNumber_);
}

QVariantMap PlayerControl::Metadata() const
{
    // TrackId() gives a path even with nothing open, so this check keeps a number that names no
    // open recording out of the metadata.
    if (!HasRecording())
        return {};
    const forms::SystemFileName& path = transport_.RecordingFile();
    QVariantMap metadata;
    metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(TrackId())));
    metadata.insert(QStringLiteral("xesam:title"), ui::FileNameWithoutFolder(path.Text()));
    // The URL carries the name's own bytes, so that a client can open the
    // same file even where its name is not text.
    metadata.insert(QStringLiteral("xesam:url"), path.Absolute().Url().toString(QUrl::FullyEncoded));
    // A length of 2^31 ms or more reads negative; no length is better than a wrong one.
    const qint64 lengthMs = transport_.LengthMs();
    if (lengthMs >= 0)
        metadata.insert(QStringLiteral("mpris:length"), lengthMs * UsPerMs);
    return metadata;
}

qint64 PlayerControl::PositionUs() const { return qint64{transport_.PositionMs()} * UsPerMs; }

void PlayerControl::onRecordingChanged()
{
    paused_ = false;
    // Closing leaves the number as it is and the next opening raises it, so reopening the same
    // file also gives a new track: recording 1, closed and opened again, becomes 2.
    if (HasRecording())
        ++recordingNumber_;
    Q_EMIT StateChanged();
}

void PlayerControl::onSegmentPlayRequested(std::int32_t fromMs, std::int32_t toMs)
{
    // Clients work out the position from the time passed, so only a jump needs a signal. After a
    // play from 5000 to 10000, one from 10000 is silent, while a repeat from 5000 emits 5,000,000.
    // The initial -1 makes a first play from 0 count as a jump.
    if (fromMs != lastPlayEndMs_)
        Q_EMIT Seeked(qint64{fromMs} * UsPerMs);
    lastPlayEndMs_ = toMs;
}

} // namespace hollisk::app::mpris
