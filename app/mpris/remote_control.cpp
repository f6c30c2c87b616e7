#include "app/mpris/remote_control.h"

#include "platform/forms/handler_boundary.h"
#include "ui/main_window.h"
#include "ui/playback_arithmetic.h"

#include <QApplication>
#include <QDBusObjectPath>
#include <QUrl>

#include <utility>

namespace hollisk::app::mpris {

namespace {
constexpr qint64 UsPerMs = 1000;
constexpr qint64 UsPerSecond = 1000 * UsPerMs;
} // namespace

RemoteControl::RemoteControl(ui::TForm1& form, QObject* parent) : QObject(parent), form_(form)
{
    connect(&form_, &ui::TForm1::RunStarted, this, [this] {
        paused_ = false;
        Q_EMIT StateChanged();
    });
    connect(&form_, &ui::TForm1::RunEnded, this, &RemoteControl::StateChanged);
    connect(&form_, &ui::TForm1::SegmentPlayRequested, this, &RemoteControl::onSegmentPlayRequested);
    connect(form_.MediaPlayer1, &forms::TMediaPlayer::RecordingChanged, this, &RemoteControl::onRecordingChanged);
    connect(form_.Speed, &ui::PlaybackSpeed::Changed, this, &RemoteControl::StateChanged);
    if (HasRecording())
        recordingNumber_ = 1;
}

template <typename Action> void RemoteControl::post(Action action)
{
    QMetaObject::invokeMethod(
        this, [guarded = forms::Guarded(std::move(action))]() mutable { guarded(); }, Qt::QueuedConnection);
}

void RemoteControl::Play()
{
    post([this] {
        if (!form_.Running())
            playIfAClickCould();
    });
}

double RemoteControl::Rate() const { return form_.Speed->Value(); }

void RemoteControl::SetRate(double rate)
{
    if (rate == 0.0) {
        Pause();
        return;
    }
    form_.Speed->SetValue(rate);
}

void RemoteControl::Pause()
{
    post([this] {
        if (form_.Running())
            pauseRun();
    });
}

void RemoteControl::PlayPause()
{
    post([this] {
        if (form_.Running())
            pauseRun();
        else
            playIfAClickCould();
    });
}

void RemoteControl::playIfAClickCould()
{
    // A modal window (a dialog, an error report) takes the input: no click
    // on Play could happen then.
    if (QApplication::activeModalWidget() == nullptr)
        form_.Button2Click(form_.Button2);
}

void RemoteControl::pauseRun()
{
    form_.Pause();
    // Paused from now on, though the run ends only once the pumping that
    // brought this call returns to it.
    paused_ = true;
    Q_EMIT StateChanged();
}

void RemoteControl::Step(int direction)
{
    post([this, direction] {
        if (HasRecording())
            form_.StepSegment(direction);
    });
}

void RemoteControl::Stop()
{
    post([this] { form_.CheckBox1->setChecked(true); });
}

void RemoteControl::Open(const forms::SystemFileName& path)
{
    post([this, path] { form_.OpenFile(path); });
}

void RemoteControl::Raise()
{
    post([this] {
        if (form_.isMinimized())
            form_.showNormal();
        form_.show();
        form_.raise();
        form_.activateWindow();
    });
}

void RemoteControl::Quit()
{
    post([this] { form_.close(); });
}

void RemoteControl::SetPosition(const QString& trackId, qint64 positionUs)
{
    post([this, trackId, positionUs] {
        if (HasRecording() && trackId == TrackId())
            moveStartTo(positionUs);
    });
}

void RemoteControl::Seek(qint64 offsetUs)
{
    post([this, offsetUs] {
        if (!HasRecording())
            return;
        // Any offset a caller sends is taken, without overflow: one past
        // either end goes to that end, as MPRIS reads a huge seek.
        const qint64 position = PositionUs();
        const qint64 lengthUs = form_.MediaPlayer1->Length() * UsPerMs;
        if (offsetUs >= lengthUs - position)
            moveStartTo(lengthUs);
        else if (offsetUs <= -position)
            moveStartTo(0);
        else
            moveStartTo(position + offsetUs);
    });
}

void RemoteControl::moveStartTo(qint64 positionUs)
{
    const qint64 lengthUs = form_.MediaPlayer1->Length() * UsPerMs;
    if (positionUs < 0 || positionUs > lengthUs)
        return;
    // As a drag: the thumb goes there, then the selector reports where it is.
    form_.ScrollBar2->ScrollTo(static_cast<int>(positionUs / UsPerSecond));
}

PlaybackStatus RemoteControl::Status() const
{
    if (paused_)
        return PlaybackStatus::Paused;
    return form_.Running() ? PlaybackStatus::Playing : PlaybackStatus::Stopped;
}

bool RemoteControl::HasRecording() const { return form_.MediaPlayer1->IsOpen(); }

QString RemoteControl::TrackId() const
{
    return QStringLiteral("/org/hollisk/TranscriptionTool/Recording/%1").arg(recordingNumber_);
}

QVariantMap RemoteControl::Metadata() const
{
    if (!HasRecording())
        return {};
    const forms::SystemFileName& path = form_.MediaPlayer1->FileName;
    QVariantMap metadata;
    metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(TrackId())));
    metadata.insert(QStringLiteral("xesam:title"), ui::FileNameWithoutFolder(path.Text()));
    // The URL carries the name's own bytes, so that a client can open the
    // same file even where its name is not text.
    metadata.insert(QStringLiteral("xesam:url"), path.Absolute().Url().toString(QUrl::FullyEncoded));
    // A length of 2^31 ms or more reads negative; no length is better than a wrong one.
    const qint64 lengthMs = form_.MediaPlayer1->Length();
    if (lengthMs >= 0)
        metadata.insert(QStringLiteral("mpris:length"), lengthMs * UsPerMs);
    return metadata;
}

qint64 RemoteControl::PositionUs() const { return qint64{form_.MediaPlayer1->Position()} * UsPerMs; }

void RemoteControl::onRecordingChanged()
{
    paused_ = false;
    if (HasRecording())
        ++recordingNumber_;
    Q_EMIT StateChanged();
}

void RemoteControl::onSegmentPlayRequested(std::int32_t fromMs, std::int32_t toMs)
{
    if (fromMs != lastPlayEndMs_)
        Q_EMIT Seeked(qint64{fromMs} * UsPerMs);
    lastPlayEndMs_ = toMs;
}

} // namespace hollisk::app::mpris
