#pragma once

#include "platform/audio/aids/listening_aids.h"

#include <QObject>
#include <QString>

namespace hollisk::ui {

// The listening aids the recording plays with: a setting of the whole
// program, like the speed. The gain is held on its 3 dB steps, so Louder
// and Quieter never drift.
class ListeningSetting : public QObject {
    Q_OBJECT

public:
    explicit ListeningSetting(QObject* parent = nullptr) : QObject(parent) { }

    const audio::ListeningAids& Aids() const { return aids_; }

    // Rounded to the nearest step and kept within 0 to +24 dB.
    void SetGainDb(int db);
    void Louder() { SetGainDb(aids_.gainDb + audio::ListeningAids::GainStepDb); }
    void Quieter() { SetGainDb(aids_.gainDb - audio::ListeningAids::GainStepDb); }
    void SetSpeechFilter(bool on);
    void SetChannel(audio::ChannelChoice channel);

Q_SIGNALS:
    // After every change, with the aids as they are now; never for a
    // setting that changes nothing. One of the three below comes first.
    void Changed(const hollisk::audio::ListeningAids& aids);
    void GainChanged(int db);
    void SpeechFilterChanged(bool on);
    void ChannelChanged(hollisk::audio::ChannelChoice channel);

private:
    audio::ListeningAids aids_;
};

// The main window's caption with a gain: `base` alone at 0 dB, else followed
// by the gain, as in "Title (+6 dB)".
QString CaptionWithGain(const QString& base, int gainDb);

// What a screen reader says of each change: "gain plus 6 decibels",
// "speech filter on", "left channel only".
QString SpokenGain(int gainDb);
QString SpokenSpeechFilter(bool on);
QString SpokenChannel(audio::ChannelChoice channel);

} // namespace hollisk::ui
