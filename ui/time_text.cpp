/*
 * Turns typed times into milliseconds and milliseconds back into text. Reading strips blanks and
 * one pair of brackets, splits at the colons, then checks and adds up the parts from left to
 * right, leaving at the first one that does not fit with a refusal that quotes the text. Writing
 * goes the other way by whole-number division, so it cuts and never rounds. The functions keep no
 * state between calls.
 */
#include "ui/time_text.h"

#include <QStringList>

#include <algorithm>

namespace hollisk::ui {

namespace {

constexpr std::int64_t MsPerSecond = 1000;
constexpr std::int64_t MsPerMinute = 60 * MsPerSecond;
constexpr std::int64_t MsPerHour = 60 * MsPerMinute;
// A part longer than this counts as MaxTimeMs: no product of it overflows.
constexpr qsizetype MaxPartDigits = 12;

constexpr char HowToType[] =
    "Type hours, minutes and seconds as 1:02:03, minutes and seconds as 37:12, or seconds as 2232.";

QString notATime(const QString& text)
{
    // Both arguments go in with one call, so a "%2" inside the typed text is shown as typed and
    // not filled in.
    return QStringLiteral("\"%1\" is not a time. %2").arg(text, QLatin1String(HowToType));
}

// Only ASCII digits pass, because wholeNumber subtracts '0' from the code; digits of other scripts
// would give wrong values.
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool allDigits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return isDigit(c); });
}

// Whole digits, kept at MaxTimeMs where they are too many.
std::int64_t wholeNumber(QStringView digits)
{
    // Twelve digits stay below 10^12, and times MsPerHour that is under 3.6 * 10^18, which still
    // fits in 64 bits.
    if (digits.size() > MaxPartDigits)
        return MaxTimeMs;
    std::int64_t value = 0;
    for (const QChar c : digits)
        value = value * 10 + (c.unicode() - u'0');
    return value;
}

// The text inside a timestamp's brackets, or the text itself when it has none.
std::optional<QStringView> withoutBrackets(QStringView text)
{
    const auto opens = [&](char16_t open, char16_t close) {
        return text.startsWith(QChar(open)) || text.endsWith(QChar(close));
    };
    // A bracket on one side only, as in "[1:02", is refused. One pair is taken off at most: what
    // is left of "[(1:02)]" fails later as not being digits. The result is a view into the
    // caller's text, which must outlive it.
    for (const auto& [open, close] : {std::pair{u'[', u']'}, std::pair{u'(', u')'}}) {
        if (!opens(open, close))
            continue;
        if (text.size() < 2 || !text.startsWith(QChar(open)) || !text.endsWith(QChar(close)))
            return std::nullopt;
        return text.sliced(1, text.size() - 2).trimmed();
    }
    return text;
}

QString twoDigits(std::int64_t value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

} // namespace

TimeReading ReadTime(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {std::nullopt, QLatin1String(HowToType)};
    const std::optional<QStringView> inner = withoutBrackets(trimmed);
    if (!inner)
        return {std::nullopt, notATime(trimmed)};
    const QList<QStringView> parts = inner->split(QLatin1Char(':'));
    if (parts.size() > 3)
        return {std::nullopt, notATime(trimmed)};

    // The last part may carry a fraction.
    QStringView last = parts.back();
    QStringView fraction;
    // indexOf gives -1 for a mark that is absent, so the larger index is the mark present. With
    // both, as in "1.234,5", the later one splits and "1.234" then fails the digit check.
    const qsizetype point = std::max(last.indexOf(QLatin1Char('.')), last.indexOf(QLatin1Char(',')));
    if (point >= 0) {
        fraction = last.sliced(point + 1);
        last = last.first(point);
        if (!allDigits(fraction))
            return {std::nullopt, notATime(trimmed)};
    }

    std::int64_t ms = 0;
    const std::int64_t units[] = {MsPerHour, MsPerMinute, MsPerSecond};
    // Lines the parts up with the units from the right: "37:12" has two parts, so it starts at
    // index 1, the minutes. More than three parts would wrap this unsigned value, hence the check
    // above.
    const std::size_t firstUnit = 3 - static_cast<std::size_t>(parts.size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QStringView part = i + 1 == parts.size() ? last : parts[i];
        if (!allDigits(part))
            return {std::nullopt, notATime(trimmed)};
        const std::int64_t value = wholeNumber(part);
        // The first part is exempt, so "90:00" is ninety minutes while "1:75" is refused.
        if (i > 0 && value >= 60) {
            return {std::nullopt,
                    QStringLiteral("\"%1\" is not a time: minutes and seconds go up to 59, and %2 is "
                                   "more.")
                        .arg(trimmed, part.toString())};
        }
        const std::int64_t unit = units[firstUnit + static_cast<std::size_t>(i)];
        // A value already at MaxTimeMs is not multiplied, as that would overflow. Sum and addend
        // are each at most 2^50, so adding them is safe from overflow too. "1:02:03" gives 3600000
        // + 120000 + 3000 = 3723000.
        ms = std::min(MaxTimeMs, ms + (value >= MaxTimeMs ? MaxTimeMs : std::min(MaxTimeMs, value * unit)));
    }
    if (!fraction.isEmpty()) {
        // Padded on the right, since the first digit is tenths: "5" becomes "500", and "1234" is
        // cut to "123".
        const QString thousandths = fraction.first(std::min<qsizetype>(fraction.size(), 3)).toString();
        ms = std::min(MaxTimeMs, ms + wholeNumber(thousandths.leftJustified(3, QLatin1Char('0'))));
    }
    return {ms, {}};
}

// The settings keep these strings, so changing one makes a stored choice unknown to
// TimestampFormatNamed.
QString TimestampFormatName(TimestampFormat format)
{
    switch (format) {
    case TimestampFormat::Bracketed:
        return QStringLiteral("[hh:mm:ss]");
    case TimestampFormat::Parenthesised:
        return QStringLiteral("(hh:mm:ss)");
    case TimestampFormat::Plain:
        return QStringLiteral("hh:mm:ss");
    case TimestampFormat::BracketedTenths:
        return QStringLiteral("[hh:mm:ss.d]");
    case TimestampFormat::BracketedMinutes:
        break;
    }
    return QStringLiteral("[mm:ss]");
}

std::optional<TimestampFormat> TimestampFormatNamed(const QString& name)
{
    for (const TimestampFormat format : AllTimestampFormats) {
        if (TimestampFormatName(format) == name)
            return format;
    }
    return std::nullopt;
}

QString TimestampText(std::int64_t ms, TimestampFormat format)
{
    // A negative value would leave negative remainders in the fields below.
    ms = std::max<std::int64_t>(ms, 0);
    const QString seconds = twoDigits(ms / MsPerSecond % 60);
    const QString clock =
        QStringLiteral("%1:%2:%3").arg(twoDigits(ms / MsPerHour), twoDigits(ms / MsPerMinute % 60), seconds);
    switch (format) {
    case TimestampFormat::Bracketed:
        return QLatin1Char('[') + clock + QLatin1Char(']');
    case TimestampFormat::Parenthesised:
        return QLatin1Char('(') + clock + QLatin1Char(')');
    case TimestampFormat::Plain:
        return clock;
    case TimestampFormat::BracketedTenths:
        // For 2232560 the remainder is 560, and 560 / 100 gives the tenth: [00:37:12.5].
        return QStringLiteral("[%1.%2]").arg(clock).arg(ms % MsPerSecond / 100);
    case TimestampFormat::BracketedMinutes:
        break;
    }
    // Hours are folded into the minutes here: 3723000 becomes [62:03].
    return QStringLiteral("[%1:%2]").arg(twoDigits(ms / MsPerMinute), seconds);
}

QString ClockText(std::int64_t ms)
{
    ms = std::max<std::int64_t>(ms, 0);
    // The hours go in as a plain number, which keeps them unpadded. ReadTime accepts the result,
    // so it can be put in a field for editing.
    return QStringLiteral("%1:%2:%3")
        .arg(ms / MsPerHour)
        .arg(twoDigits(ms / MsPerMinute % 60), twoDigits(ms / MsPerSecond % 60));
}

} // namespace hollisk::ui
