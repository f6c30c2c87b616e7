#include "ui/place_memory.h"

#include "platform/forms/handler_boundary.h"
#include "ui/main_window.h"
#include "ui/playback_arithmetic.h"
#include "ui/settings_file.h"
#include "ui/time_text.h"
#include "ui/window_action.h"

#include <QDateTime>
#include <QMenu>

#include <algorithm>
#include <utility>

namespace hollisk::ui {

namespace {
const QString EnabledKey = QStringLiteral("Resume/Enabled");
const QString LoopLengthKey = QStringLiteral("Resume/LoopLength");
const QString LoopIterationsKey = QStringLiteral("Resume/LoopIterations");
const QString IncrementKey = QStringLiteral("Resume/Increment");
const QString SpeedKey = QStringLiteral("Resume/SpeedPercent");
const QString GainKey = QStringLiteral("Resume/GainDb");
const QString SpeechFilterKey = QStringLiteral("Resume/SpeechFilter");
const QString ChannelKey = QStringLiteral("Resume/Channel");

std::optional<std::int32_t> storedNumber(const SettingsFile& settings, const QString& key)
{
    bool ok = false;
    const int value = settings.Value(key).toInt(&ok);
    return ok ? std::optional<std::int32_t>(value) : std::nullopt;
}
} // namespace

PlaceMemory::PlaceMemory(TForm1& form, QMenu& menu, std::shared_ptr<SettingsFile> settings, QChar decimalSeparator)
    : QObject(&form),
      form_(form),
      settings_(std::move(settings)),
      store_(*settings_),
      decimalSeparator_(decimalSeparator),
      action_(AddWindowAction(form, QStringLiteral("Remember Where I Stopped")))
{
    action_->setCheckable(true);
    action_->setChecked(Enabled());
    menu.addSeparator();
    menu.addAction(action_);
    connect(action_, &QAction::toggled, this, forms::Guarded([this](bool on) { SetEnabled(on); }));

    connect(form_.MediaPlayer1, &forms::TMediaPlayer::RecordingChanged, this, [this] { recording_.reset(); });
    connect(&form_, &TForm1::RunStarted, this, [this] { lastStartMs_ = form_.segmentStartMs(); });
    connect(&form_, &TForm1::SegmentPlayRequested, this,
            [this](std::int32_t fromMs, std::int32_t) { lastStartMs_ = fromMs; });
    connect(&form_, &TForm1::RunEnded, this, forms::Guarded([this] { rememberWhereTheRunStopped(); }));
    if (Enabled())
        restoreSettings();
}

bool PlaceMemory::Enabled() const { return settings_->Value(EnabledKey).toBool(); }

void PlaceMemory::SetEnabled(bool enabled)
{
    if (enabled == Enabled())
        return;
    if (enabled) {
        settings_->SetValue(EnabledKey, true);
        keepSettings();
    } else {
        // Off keeps nothing of where the user was.
        settings_->Remove(QStringLiteral("Resume"));
        settings_->SetValue(EnabledKey, false);
    }
    settings_->Save();
    action_->setChecked(enabled);
}

void PlaceMemory::restoreSettings()
{
    if (const auto length = storedNumber(*settings_, LoopLengthKey)) {
        form_.SpinEdit1->SetValue(*length);
        if (*length > form_.SpinEdit1->Value()) {
            pendingLoopLength_ = *length;
            shownLoopLength_ = form_.SpinEdit1->Value();
        }
    }
    if (const auto iterations = storedNumber(*settings_, LoopIterationsKey))
        form_.SpinEdit2->SetValue(*iterations);
    if (const auto increment = storedNumber(*settings_, IncrementKey))
        form_.SpinEdit3->SetValue(*increment);
    if (const auto speed = storedNumber(*settings_, SpeedKey))
        form_.Speed->SetPercent(*speed);
    if (const auto gain = storedNumber(*settings_, GainKey))
        form_.Listening->SetGainDb(*gain);
    form_.Listening->SetSpeechFilter(settings_->Value(SpeechFilterKey).toBool());
    if (const auto channel = storedNumber(*settings_, ChannelKey); channel && *channel >= 0 && *channel <= 2)
        form_.Listening->SetChannel(static_cast<audio::ChannelChoice>(*channel));
}

void PlaceMemory::RecordingOpened(const forms::SystemFileName& path)
{
    recording_ = IdentifyRecording(path);
    if (!Enabled())
        return;
    if (pendingLoopLength_ && form_.SpinEdit1->MaxValue() >= *pendingLoopLength_) {
        if (form_.SpinEdit1->Value() == shownLoopLength_)
            form_.SpinEdit1->SetValue(*pendingLoopLength_);
        pendingLoopLength_.reset();
    }
    const std::optional<int> second = recording_ ? store_.PlaceOf(*recording_) : std::nullopt;
    if (!second)
        return;
    // Set as Load sets the selector, so Play starts there; the run's own
    // start is left alone, as Load leaves it.
    form_.ScrollBar2->SetPosition(*second);
    const int shown = form_.ScrollBar2->Position();
    form_.Label5->SetCaption(PositionText(SecondsToMs(shown), decimalSeparator_));
    Q_EMIT Restored(shown);
}

void PlaceMemory::rememberWhereTheRunStopped()
{
    if (!Enabled() || !recording_)
        return;
    // Where a Pause puts the selector: the start of the segment that sounded
    // last, in whole seconds, never before the selector's start.
    store_.Remember(*recording_, std::max<std::int32_t>(lastStartMs_, 0) / 1000, QDateTime::currentMSecsSinceEpoch());
    keepSettings();
    settings_->Save();
}

void PlaceMemory::SaveSettings()
{
    if (!Enabled())
        return;
    keepSettings();
    settings_->Save();
}

void PlaceMemory::keepSettings()
{
    const std::int32_t length = form_.SpinEdit1->Value();
    const bool lengthWaits = pendingLoopLength_ && length == shownLoopLength_;
    settings_->SetValue(LoopLengthKey, lengthWaits ? *pendingLoopLength_ : length);
    settings_->SetValue(LoopIterationsKey, form_.SpinEdit2->Value());
    settings_->SetValue(IncrementKey, form_.SpinEdit3->Value());
    settings_->SetValue(SpeedKey, form_.Speed->Percent());
    const audio::ListeningAids& aids = form_.Listening->Aids();
    settings_->SetValue(GainKey, aids.gainDb);
    settings_->SetValue(SpeechFilterKey, aids.speechFilter);
    settings_->SetValue(ChannelKey, static_cast<int>(aids.channel));
}

} // namespace hollisk::ui
