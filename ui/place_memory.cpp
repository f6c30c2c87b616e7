/*
 * Keeps the loop settings, speed, listening aids and the place where a run stopped in the settings
 * file, and brings them back. Settings return in the constructor, a place in RecordingOpened,
 * which also identifies the recording. Transport signals then track the start of the last segment,
 * and the run's end stores it under that identity. A Loop Length the field cannot hold yet waits
 * in pendingLoopLength_, which restoring, opening and saving all consult.
 */
#include "ui/place_memory.h"

#include "platform/forms/handler_boundary.h"
#include "ui/listening_setting.h"
#include "ui/playback_speed.h"
#include "ui/settings_file.h"
#include "ui/transport.h"
#include "ui/window_menu.h"

#include <QAction>
#include <QDateTime>

#include <algorithm>
#include <utility>

namespace hollisk::ui {

namespace {
// The keys share the "Resume" prefix because SetEnabled removes them by that name; a key outside
// it would outlive turning the feature off.
const QString EnabledKey = QStringLiteral("Resume/Enabled");
const QString LoopLengthKey = QStringLiteral("Resume/LoopLength");
const QString SpeedKey = QStringLiteral("Resume/SpeedPercent");
const QString GainKey = QStringLiteral("Resume/GainDb");
const QString SpeechFilterKey = QStringLiteral("Resume/SpeechFilter");
const QString ChannelKey = QStringLiteral("Resume/Channel");
// The settings kept as they are; the Loop Length may wait for a recording.
const struct {
    LoopSetting setting;
    QString key;
} KeptAsTheyAre[] = {
    {LoopSetting::Iterations, QStringLiteral("Resume/LoopIterations")},
    {LoopSetting::Increment, QStringLiteral("Resume/Increment")},
};

// Gives nothing for a missing or non-numeric value, so that the caller leaves the current setting
// alone.
std::optional<std::int32_t> storedNumber(const SettingsFile& settings, const QString& key)
{
    bool ok = false;
    const int value = settings.Value(key).toInt(&ok);
    return ok ? std::optional<std::int32_t>(value) : std::nullopt;
}
} // namespace

// store_ is built from *settings_, so settings_ has to stay declared before it.
PlaceMemory::PlaceMemory(Transport& transport, WindowMenu& menu, std::shared_ptr<SettingsFile> settings,
                         PlaybackSpeed& speed, ListeningSetting& listening)
    : QObject(&transport),
      transport_(transport),
      settings_(std::move(settings)),
      store_(*settings_),
      speed_(speed),
      listening_(listening),
      action_(menu.AddSection().AddWindowItem(QStringLiteral("Remember Where I Stopped")))
{
    action_->setCheckable(true);
    action_->setChecked(Enabled());
    connect(action_, &QAction::toggled, this, forms::Guarded([this](bool on) { SetEnabled(on); }));

    // Without an identity the end of a run stores nothing, so a place cannot land under the
    // previous recording between this signal and RecordingOpened.
    connect(&transport_, &Transport::RecordingChanged, this, [this] { recording_.reset(); });
    // Covers a run that ends before it has requested a segment; otherwise lastStartMs_ would still
    // hold a value from an earlier run.
    connect(&transport_, &Transport::RunStarted, this, [this](std::int32_t fromMs) { lastStartMs_ = fromMs; });
    connect(&transport_, &Transport::SegmentPlayRequested, this,
            [this](std::int32_t fromMs, std::int32_t) { lastStartMs_ = fromMs; });
    connect(&transport_, &Transport::RunEnded, this, forms::Guarded([this] { rememberWhereTheRunStopped(); }));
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
        // This key lies under the name just removed, so it is written after the removal.
        settings_->SetValue(EnabledKey, false);
    }
    settings_->Save();
    // Where this changes the check mark, toggled calls SetEnabled again; that call returns at the
    // top because the setting is already stored. Moving this line before the writes would break
    // that.
    action_->setChecked(enabled);
}

void PlaceMemory::restoreSettings()
{
    if (const auto length = storedNumber(*settings_, LoopLengthKey)) {
        transport_.SetSetting(LoopSetting::Length, *length);
        // Reading the field back shows whether it took the value. If 90000 was kept and the field
        // settles at 60000, then 90000 waits and 60000 is remembered as shown.
        if (*length > transport_.Setting(LoopSetting::Length)) {
            pendingLoopLength_ = *length;
            shownLoopLength_ = transport_.Setting(LoopSetting::Length);
        }
    }
    for (const auto& kept : KeptAsTheyAre) {
        if (const auto value = storedNumber(*settings_, kept.key))
            transport_.SetSetting(kept.setting, *value);
    }
    if (const auto speed = storedNumber(*settings_, SpeedKey))
        speed_.SetPercent(*speed);
    if (const auto gain = storedNumber(*settings_, GainKey))
        listening_.SetGainDb(*gain);
    // Unlike the numbers, a missing value here reads as false and turns the filter off.
    listening_.SetSpeechFilter(settings_->Value(SpeechFilterKey).toBool());
    // The range is checked before the cast, so a number outside 0 to 2 leaves the channel as it
    // is.
    if (const auto channel = storedNumber(*settings_, ChannelKey); channel && *channel >= 0 && *channel <= 2)
        listening_.SetChannel(static_cast<audio::ChannelChoice>(*channel));
}

void PlaceMemory::RecordingOpened(const forms::SystemFileName& path)
{
    // Identified even while the feature is off, so that turning it on later lets the next run's
    // end store a place for the recording already open.
    recording_ = IdentifyRecording(path);
    if (!Enabled())
        return;
    // A recording that is too short leaves the length waiting for a later one. Once one is long
    // enough the wait ends either way, but a field the user has changed meanwhile keeps the user's
    // value.
    if (pendingLoopLength_ && transport_.LongestLoopLength() >= *pendingLoopLength_) {
        if (transport_.Setting(LoopSetting::Length) == shownLoopLength_)
            transport_.SetSetting(LoopSetting::Length, *pendingLoopLength_);
        pendingLoopLength_.reset();
    }
    const std::optional<int> second = recording_ ? store_.PlaceOf(*recording_) : std::nullopt;
    if (!second)
        return;
    // Set as Load sets the selector, so Play starts there; the run's own
    // start is left alone, as Load leaves it.
    Q_EMIT Restored(transport_.ShowStartAt(*second));
}

void PlaceMemory::rememberWhereTheRunStopped()
{
    // A last start of 125900 ms is stored as second 125, and one of -1500 ms as 0.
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
    const std::int32_t length = transport_.Setting(LoopSetting::Length);
    // While the field still shows the shortened value, the waiting length is written back;
    // otherwise 60000 would replace the kept 90000 at the first save. A field changed to 5000 is
    // saved as 5000.
    const bool lengthWaits = pendingLoopLength_ && length == shownLoopLength_;
    settings_->SetValue(LoopLengthKey, lengthWaits ? *pendingLoopLength_ : length);
    for (const auto& kept : KeptAsTheyAre)
        settings_->SetValue(kept.key, transport_.Setting(kept.setting));
    settings_->SetValue(SpeedKey, speed_.Percent());
    const audio::ListeningAids& aids = listening_.Aids();
    settings_->SetValue(GainKey, aids.gainDb);
    settings_->SetValue(SpeechFilterKey, aids.speechFilter);
    // Stored as the enum's number, so renumbering ChannelChoice would change what existing
    // settings files mean.
    settings_->SetValue(ChannelKey, static_cast<int>(aids.channel));
}

} // namespace hollisk::ui
