#include "platform/forms/media_player.h"

#include "platform/audio/wave_file.h"
#include "platform/forms/exceptions.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScopeGuard>

namespace hollisk::forms {

namespace {

const QEvent::Type PlayEndedEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

std::shared_ptr<audio::WaveAudioService>& installedService()
{
    static std::shared_ptr<audio::WaveAudioService> service;
    return service;
}

audio::WaveAudioService& service()
{
    auto& installed = installedService();
    if (!installed)
        installed = audio::makeSystemAudioService();
    return *installed;
}

// Milliseconds as the 32-bit value the program reads: the low 32 bits.
std::int32_t asSigned32(std::int64_t ms) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms)); }

const QString NoDeviceOpen = QStringLiteral("No MCI device open");

std::chrono::milliseconds idleOutputRelease{5000};

} // namespace

TMediaPlayer::TMediaPlayer(QWidget* parent) : QWidget(parent) { setVisible(false); }

TMediaPlayer::~TMediaPlayer() { closeDevice(); }

void TMediaPlayer::SetAudioService(std::shared_ptr<audio::WaveAudioService> replacement)
{
    installedService() = std::move(replacement);
}

void TMediaPlayer::SetIdleOutputRelease(std::chrono::milliseconds delay) { idleOutputRelease = delay; }

void TMediaPlayer::Open()
{
    closeDevice();
    // Whatever the outcome, the recording open now is another one.
    const auto notify = qScopeGuard([this] { Q_EMIT RecordingChanged(); });
    // The system takes a name as a C string: one it cannot take goes no further.
    if (const std::optional<QString> fault = FileName.Fault())
        throw EMCIDeviceError(*fault);
    try {
        device_ = service().open(FileName.Bytes().toStdString());
    } catch (const audio::AudioError& e) {
        throw EMCIDeviceError(QString::fromUtf8(e.what()));
    } catch (const std::bad_alloc&) {
        throw EMCIDeviceError(
            QStringLiteral("There is not enough memory to open the recording %1.").arg(FileName.Quoted()));
    }
    if (!device_)
        throw EMCIDeviceError(QStringLiteral("Unknown error code"));
    device_->setPlayEndedHandler([this] { postPlayEnded(); });
    if (speedPercent_ != 100)
        device_->setSpeed(speedPercent_);
}

QString TMediaPlayer::Notice() const { return device_ ? QString::fromStdString(device_->notice()) : QString(); }

void TMediaPlayer::SetSpeed(int percent)
{
    speedPercent_ = percent;
    if (device_)
        device_->setSpeed(percent);
}

void TMediaPlayer::Close()
{
    const bool wasOpen = IsOpen();
    closeDevice();
    if (wasOpen)
        Q_EMIT RecordingChanged();
}

void TMediaPlayer::closeDevice()
{
    // The device stops its sound and its threads before it goes.
    idleTimer_.stop();
    device_.reset();
    startPos_.reset();
    endPos_.reset();
}

void TMediaPlayer::Stop()
{
    if (device_)
        device_->stop();
}

void TMediaPlayer::SetTimeFormat(TMPTimeFormats)
{
    // Milliseconds are the only format; nothing to switch.
}

void TMediaPlayer::requireOpen() const
{
    if (!device_)
        throw EMCIDeviceError(NoDeviceOpen);
}

std::int32_t TMediaPlayer::Length() const
{
    requireOpen();
    return asSigned32(device_->lengthMs());
}

TMPModes TMediaPlayer::Mode() const { return device_ && device_->isPlaying() ? mpPlaying : mpStopped; }

std::int32_t TMediaPlayer::Position() const { return device_ ? asSigned32(device_->positionMs()) : 0; }

void TMediaPlayer::Play()
{
    requireOpen();
    const std::int64_t length = device_->lengthMs();
    const std::int64_t from = startPos_ ? *startPos_ : device_->positionMs();
    const std::int64_t to = endPos_ ? *endPos_ : length;
    startPos_.reset();
    endPos_.reset();
    if (from < 0 || to < from || to > length) {
        // Refused: the player stays stopped. Nothing sounds, so there is no
        // end to announce; a wake-up here would let a loop that waits for
        // the end of its plays spin through refused ones.
        startIdleRelease();
        return;
    }
    try {
        device_->play(from, to);
    } catch (const audio::AudioError& e) {
        throw EMCIDeviceError(QString::fromUtf8(e.what()));
    }
    // The device reports the end of every play that sounds, however short;
    // an empty range sounds nothing and ends unannounced, like a refusal.
    if (to == from)
        startIdleRelease();
}

void TMediaPlayer::startIdleRelease()
{
    // From the first play since the last sound, not the latest: plays that
    // sound nothing keep no output open.
    if (!idleTimer_.isActive())
        idleTimer_.start(static_cast<int>(idleOutputRelease.count()), this);
}

void TMediaPlayer::Click(TMPBtnType button)
{
    bool doDefault = true;
    if (OnClick)
        OnClick(this, button, doDefault);
}

void TMediaPlayer::postPlayEnded()
{
    // Any thread: posting is how the end of a play wakes the GUI thread.
    QCoreApplication::postEvent(this, new QEvent(PlayEndedEvent));
}

bool TMediaPlayer::event(QEvent* event)
{
    if (event->type() == PlayEndedEvent) {
        // Its main work is done by arriving: it wakes a waiting segment loop.
        if (device_)
            idleTimer_.start(static_cast<int>(idleOutputRelease.count()), this);
        return true;
    }
    return QWidget::event(event);
}

void TMediaPlayer::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != idleTimer_.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    idleTimer_.stop();
    if (device_ && !device_->isPlaying())
        device_->releaseOutput();
}

} // namespace hollisk::forms
