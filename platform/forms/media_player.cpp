#include "platform/forms/media_player.h"

#include "platform/audio/readers/quoted_file_name.h"
#include "platform/forms/application.h"
#include "platform/forms/exceptions.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QScopeGuard>
#include <QTimer>

#include <system_error>
#include <utility>

namespace hollisk::forms {

namespace {

const QEvent::Type PlayEndedEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type OpenEndedEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// How long an open runs before the pointer says the program is busy: less
// is a flicker, more feels like a freeze.
constexpr std::chrono::milliseconds BusyCursorDelay{200};
// The worker's wake-up ends the wait; this bound is only a safety net.
constexpr std::chrono::milliseconds OpenWaitBound{1000};

std::shared_ptr<audio::WaveAudioService>& installedService()
{
    static std::shared_ptr<audio::WaveAudioService> service;
    return service;
}

std::shared_ptr<audio::WaveAudioService> service()
{
    auto& installed = installedService();
    if (!installed)
        installed = audio::makeSystemAudioService();
    return installed;
}

// The busy pointer, from a delay after this is made until it goes, however
// the wait ends. A timer shows it, so it comes even while a handler run
// during the wait (a dialog, a run of segments) holds a loop of its own.
class BusyCursor {
public:
    explicit BusyCursor(std::chrono::milliseconds delay)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QApplication::setOverrideCursor(Qt::BusyCursor);
            shown_ = true;
        });
        timer_.start(delay);
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
    ~BusyCursor()
    {
        if (shown_)
            QApplication::restoreOverrideCursor();
    }

private:
    QTimer timer_;
    bool shown_ = false;
};

// Milliseconds as the 32-bit value the program reads: the low 32 bits.
std::int32_t asSigned32(std::int64_t ms) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms)); }

const QString NoDeviceOpen = QStringLiteral("No MCI device open");

std::chrono::milliseconds idleOutputRelease{5000};

} // namespace

TMediaPlayer::TMediaPlayer(QWidget* parent) : QWidget(parent) { setVisible(false); }

TMediaPlayer::~TMediaPlayer()
{
    closeDevice();
    // No worker outlives the player: each ends within its open's bounds,
    // and the device it made goes with its future.
    for (PendingOpen& pending : pendingOpens_)
        pending.worker.join();
}

void TMediaPlayer::SetAudioService(std::shared_ptr<audio::WaveAudioService> replacement)
{
    installedService() = std::move(replacement);
}

void TMediaPlayer::SetIdleOutputRelease(std::chrono::milliseconds delay) { idleOutputRelease = delay; }

void TMediaPlayer::Open()
{
    closeDevice();
    const std::uint64_t generation = ++openGeneration_;
    // Whatever the outcome, the recording open now is another one; an Open
    // overtaken by a newer one leaves the telling to that one.
    const auto notify = qScopeGuard([this, generation] {
        if (generation == openGeneration_)
            Q_EMIT RecordingChanged();
    });
    // The system takes a name as a C string: one it cannot take goes no further.
    if (const std::optional<QString> fault = FileName.Fault())
        throw EMCIDeviceError(*fault);
    try {
        device_ = openDevice(FileName.Bytes().toStdString(), generation);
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
    if (!aids_.isPlain())
        device_->setListeningAids(aids_);
}

std::unique_ptr<audio::WaveAudioDevice> TMediaPlayer::openDevice(const std::string& path, std::uint64_t generation)
{
    std::shared_ptr<audio::WaveAudioService> opener = service();
    if (!opener->OpensOnAnyThread())
        return opener->open(path);
    PendingOpen& started = startOpen(std::move(opener), path);
    if (!awaitOpen(started))
        throw EAbort(); // the player joins the worker when it goes
    started.worker.join();
    std::future<std::unique_ptr<audio::WaveAudioDevice>> device = std::move(started.device);
    pendingOpens_.remove_if([&started](const PendingOpen& p) { return &p == &started; });
    if (generation != openGeneration_) {
        // Overtaken: whatever it made or met goes unseen.
        try {
            device.get();
        } catch (...) {
        }
        throw EAbort();
    }
    return device.get();
}

TMediaPlayer::PendingOpen& TMediaPlayer::startOpen(std::shared_ptr<audio::WaveAudioService> opener,
                                                   const std::string& path)
{
    PendingOpen& pending = pendingOpens_.emplace_back();
    std::promise<std::unique_ptr<audio::WaveAudioDevice>> promise;
    pending.device = promise.get_future();
    try {
        pending.worker = std::thread([this, opener = std::move(opener), path, promise = std::move(promise)]() mutable {
            try {
                promise.set_value(opener->open(path));
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
            // After the result, so the wait it wakes finds it ready.
            QCoreApplication::postEvent(this, new QEvent(OpenEndedEvent));
        });
    } catch (const std::system_error& error) {
        pendingOpens_.pop_back();
        throw audio::AudioError("The recording " + audio::quotedFileName(path) +
                                " cannot be opened: the program could not start a thread (" + error.code().message() +
                                ")");
    }
    return pending;
}

bool TMediaPlayer::awaitOpen(const PendingOpen& pending)
{
    const BusyCursor busy(BusyCursorDelay);
    while (pending.device.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (Application->EndingNow())
            return false;
        Application->WaitAndProcessMessages(OpenWaitBound);
    }
    return true;
}

QString TMediaPlayer::Notice() const { return device_ ? QString::fromStdString(device_->notice()) : QString(); }

void TMediaPlayer::SetSpeed(int percent)
{
    speedPercent_ = percent;
    if (device_)
        device_->setSpeed(percent);
}

void TMediaPlayer::SetListeningAids(const audio::ListeningAids& aids)
{
    aids_ = aids;
    if (device_)
        device_->setListeningAids(aids);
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
    if (event->type() == OpenEndedEvent)
        return true; // it ends the wait for an open by arriving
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
