/*
 * Keeps the playback speed as whole hundredths and turns it into text. SetValue goes through
 * NearestPercent to SetPercent, which clamps, rounds to a step and emits Changed once the new
 * value is stored.
 */
#include "ui/playback_speed.h"

#include <algorithm>
#include <cmath>

namespace hollisk::ui {

void PlaybackSpeed::SetPercent(int percent)
{
    // Nearest step, halves up.
    const int clamped = std::clamp(percent, MinPercent, MaxPercent);
    // Half a step is added before the integer division: 72 becomes 74 / 5 * 5 = 70, and 73 becomes
    // 75 / 5 * 5 = 75.
    const int stepped = (clamped + StepPercent / 2) / StepPercent * StepPercent;
    const int next = std::clamp(stepped, MinPercent, MaxPercent);
    if (next == percent_)
        return;
    percent_ = next;
    Q_EMIT Changed(percent_);
}

void PlaybackSpeed::SetValue(double value)
{
    if (!std::isnan(value))
        SetPercent(NearestPercent(value));
}

int PlaybackSpeed::NearestPercent(double value)
{
    if (std::isnan(value))
        return NormalPercent;
    // Clamped before lround, so that even an infinite factor gives a number that fits.
    const double clamped = std::clamp(value, MinPercent / 100.0, MaxPercent / 100.0);
    const long steps = std::lround(clamped * 100.0 / StepPercent);
    return static_cast<int>(steps) * StepPercent;
}

QString PlaybackSpeed::Text(int percent, QChar decimalSeparator)
{
    const QString whole = QString::number(percent / 100);
    const int hundredths = percent % 100;
    QString decimals = QStringLiteral("%1").arg(hundredths, 2, 10, QLatin1Char('0'));
    // One zero at most is cut: 50 gives "0.5×", 100 gives "1.0×", and 105 keeps "1.05×".
    if (decimals.endsWith(QLatin1Char('0')))
        decimals.chop(1);
    return whole + decimalSeparator + decimals + QChar(0x00D7);
}

QString CaptionWithSpeed(const QString& base, int percent, QChar decimalSeparator)
{
    if (percent == PlaybackSpeed::NormalPercent)
        return base;
    return QStringLiteral("%1 (%2)").arg(base, PlaybackSpeed::Text(percent, decimalSeparator));
}

} // namespace hollisk::ui
