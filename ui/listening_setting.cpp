/*
 * Holds the aids in use and tells listeners of real changes: each setter returns early on an
 * unchanged value, else stores it, emits its own signal and then the general one. The free
 * functions turn values into caption and speech text.
 */
#include "ui/listening_setting.h"

namespace hollisk::ui {

void ListeningSetting::SetGainDb(int db)
{
    // Rounding comes before the comparison, so Louder at the top step of 24 asks for 27, gets 24
    // back and emits nothing.
    const int gain = audio::ListeningAids::nearestGainDb(db);
    if (gain == aids_.gainDb)
        return;
    // Stored before the signals, so a handler that reads Aids() sees the new gain.
    aids_.gainDb = gain;
    Q_EMIT GainChanged(gain);
    Q_EMIT Changed(aids_);
}

void ListeningSetting::SetSpeechFilter(bool on)
{
    if (on == aids_.speechFilter)
        return;
    aids_.speechFilter = on;
    Q_EMIT SpeechFilterChanged(on);
    Q_EMIT Changed(aids_);
}

void ListeningSetting::SetChannel(audio::ChannelChoice channel)
{
    if (channel == aids_.channel)
        return;
    aids_.channel = channel;
    Q_EMIT ChannelChanged(channel);
    Q_EMIT Changed(aids_);
}

QString CaptionWithGain(const QString& base, int gainDb)
{
    if (gainDb == 0)
        return base;
    return base + QStringLiteral(" (+%1 dB)").arg(gainDb);
}

QString SpokenGain(int gainDb)
{
    if (gainDb == 0)
        return QStringLiteral("gain 0 decibels");
    return QStringLiteral("gain plus %1 decibels").arg(gainDb);
}

QString SpokenSpeechFilter(bool on)
{
    return on ? QStringLiteral("speech filter on") : QStringLiteral("speech filter off");
}

QString SpokenChannel(audio::ChannelChoice channel)
{
    switch (channel) {
    case audio::ChannelChoice::Left:
        return QStringLiteral("left channel only");
    case audio::ChannelChoice::Right:
        return QStringLiteral("right channel only");
    // Leaves the switch for the final return, which gives every path a text.
    case audio::ChannelChoice::Both:
        break;
    }
    return QStringLiteral("both channels");
}

} // namespace hollisk::ui
