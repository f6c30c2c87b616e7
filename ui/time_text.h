#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace hollisk::ui {

// A time the user typed or pasted, read: its milliseconds, or why it is not
// a time, in words for the box that took it.
struct TimeReading {
    std::optional<std::int64_t> ms;
    QString refusal;
};

// Reads "h:mm:ss", "m:ss" or seconds, each with or without a fraction (a
// full stop or a comma), and a timestamp as pasted from a transcript:
// "[00:37:12]", "(37:12.5)". Blanks around it are ignored. Below the first
// part, minutes and seconds go up to 59; the first part has no bound. A time
// far beyond any recording is kept at MaxTimeMs. A fraction finer than a
// millisecond is cut off.
TimeReading ReadTime(const QString& text);

// Where ReadTime stops counting: more than 31 000 years.
inline constexpr std::int64_t MaxTimeMs = std::int64_t{1} << 50;

// How a timestamp is written; always with leading zeros, and hours (or, in
// the last one, minutes) go on counting past a day (or an hour).
enum class TimestampFormat {
    Bracketed, // [hh:mm:ss]
    Parenthesised, // (hh:mm:ss)
    Plain, // hh:mm:ss
    BracketedTenths, // [hh:mm:ss.d]
    BracketedMinutes, // [mm:ss]
};

inline constexpr std::array AllTimestampFormats{TimestampFormat::Bracketed, TimestampFormat::Parenthesised,
                                                TimestampFormat::Plain, TimestampFormat::BracketedTenths,
                                                TimestampFormat::BracketedMinutes};

// "[hh:mm:ss]" and so on: the format's pattern, as the menu shows it and
// the settings keep it.
QString TimestampFormatName(TimestampFormat format);
// The format a name stands for; nothing for a name that is none of them.
std::optional<TimestampFormat> TimestampFormatNamed(const QString& name);

// The timestamp of `ms` (offset already added): cut down to the whole second
// (the tenth in [hh:mm:ss.d]), never rounded up past what was heard. Below 0
// reads as 0.
QString TimestampText(std::int64_t ms, TimestampFormat format);

// A time as h:mm:ss, the hours without leading zeros: "0:37:12", "25:00:00".
// For texts that name a place, such as an offset or a restored start.
QString ClockText(std::int64_t ms);

} // namespace hollisk::ui
