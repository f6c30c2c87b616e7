#pragma once

#include <QChar>
#include <QObject>
#include <QString>

namespace hollisk::ui {

// The speed the recording plays at, pitch kept: a setting of the whole
// program, from 0.5× to 1.5× in steps of 0.05. Held as a whole number of
// hundredths, always on a step, so stepping up and down never drifts.
class PlaybackSpeed : public QObject {
    Q_OBJECT

public:
    static constexpr int StepPercent = 5;
    static constexpr int MinPercent = 50;
    static constexpr int MaxPercent = 150;
    static constexpr int NormalPercent = 100;

    explicit PlaybackSpeed(QObject* parent = nullptr) : QObject(parent) { }

    int Percent() const { return percent_; }
    double Value() const { return percent_ / 100.0; }
    bool IsNormal() const { return percent_ == NormalPercent; }

    // Rounded to the nearest step and kept within the range.
    void SetPercent(int percent);
    // The same for a factor (0.75); a value that is not a number is ignored.
    void SetValue(double value);
    void Slower() { SetPercent(percent_ - StepPercent); }
    void Faster() { SetPercent(percent_ + StepPercent); }
    void Reset() { SetPercent(NormalPercent); }

    // The nearest step to a factor, within the range; the normal speed for
    // a value that is not a number.
    static int NearestPercent(double value);

    // "0.75×", "0.5×", "1.0×": as few decimals as the step needs, one at least.
    static QString Text(int percent, QChar decimalSeparator = QLatin1Char('.'));

Q_SIGNALS:
    // After every change, with the new speed; never for a setting that changes nothing.
    void Changed(int percent);

private:
    int percent_ = NormalPercent;
};

// The main window's caption: `base` alone at the normal speed, else
// followed by the speed, as in "Title (0.75×)".
QString CaptionWithSpeed(const QString& base, int percent, QChar decimalSeparator = QLatin1Char('.'));

} // namespace hollisk::ui
