/*
 * Builds phrases for a screen reader from plain numbers and text, keeping no state. SpokenTime
 * puts its parts together with counted, and SpokenRestored wraps the result.
 */
#include "ui/spoken_text.h"

#include "ui/playback_speed.h"

#include <QStringList>

namespace hollisk::ui {

namespace {
QString counted(std::int64_t count, const char* one, const char* many)
{
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}
} // namespace

QString SpokenTime(std::int64_t seconds)
{
    // Zero needs its own answer: with the zero parts left out, the text below would be empty.
    if (seconds <= 0)
        return counted(0, "second", "seconds");
    // 3725 gives 1 hour, 62 % 60 = 2 minutes and 5 seconds. Hours are not wrapped into days.
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = seconds / 60 % 60;
    const std::int64_t rest = seconds % 60;
    QStringList parts;
    if (hours > 0)
        parts << counted(hours, "hour", "hours");
    if (minutes > 0)
        parts << counted(minutes, "minute", "minutes");
    if (rest > 0)
        parts << counted(rest, "second", "seconds");
    return parts.join(QLatin1Char(' '));
}

QString SpokenPlayCount(std::int32_t play, std::int32_t count)
{
    return QStringLiteral("play %1 of %2").arg(play).arg(count);
}

// Relies on PlaybackSpeed::Text ending in a sign of one character: "0.95×" becomes "0.95".
QString SpokenSpeed(int percent, QChar decimalSeparator)
{
    // The caption's text without its sign.
    return QStringLiteral("speed ") + PlaybackSpeed::Text(percent, decimalSeparator).chopped(1);
}

QString SpokenCopied(const QString& stamp)
{
    QString bare = stamp;
    for (const QChar bracket : QStringLiteral("[]()"))
        bare.remove(bracket);
    return QStringLiteral("copied ") + bare.trimmed();
}

QString SpokenRestored(std::int64_t second)
{
    return QStringLiteral("from ") + SpokenTime(second) + QStringLiteral(", where you stopped");
}

} // namespace hollisk::ui
