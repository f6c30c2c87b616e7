/*
 * Tests the conversion between typed or pasted time text and milliseconds, in both directions.
 * ReadTime yields either a time or a refusal text for the user, and these tests check both sides
 * of that result. TimestampText and ClockText turn milliseconds into text, cutting down to the
 * unit shown and treating negative times as zero. A round trip ties the two directions together: a
 * timestamp in any of the formats must read back as the time it displays.
 */
#include "ui/time_text.h"

#include <gtest/gtest.h>

using namespace hollisk::ui;

TEST(ReadTime, TakesClockTimesSecondsFractionsAndPastedTimestamps)
{
    struct Case {
        const char* text;
        std::int64_t ms;
    };
    // A lone number is seconds, so 2232 and 37:12 are the same time, 37 × 60 + 12. Huge input is
    // held at MaxTimeMs instead of overflowing: 9999999999999999 seconds would be about 10^19 ms,
    // more than 64 signed bits can hold. The last two rows place the maximum between roughly 3.6 ×
    // 10^14 and 3.6 × 10^15 ms.
    const Case cases[] = {
        {"0", 0},
        {"2232", 2232000},
        {"2232.5", 2232500},
        {"2232,5", 2232500}, // a decimal comma, as many locales write it
        {"37:12", 2232000},
        {"0:07", 7000},
        {"90:00", 5400000}, // the first part has no bound
        {"1:02:03", 3723000},
        {"01:02:03.25", 3723250},
        {"0:00:59.9999", 59999}, // finer than a millisecond is cut off
        {"25:00:00", 90000000},
        {"  37:12\t", 2232000},
        {"[00:37:12]", 2232000},
        {"(00:37:12)", 2232000},
        {"[37:12]", 2232000},
        {"[00:37:12.4]", 2232400},
        {" [ 37:12 ] ", 2232000},
        {"1:2:3", 3723000},
        {"9999999999999999", MaxTimeMs}, // far past any end
        {"999999999:00:00", MaxTimeMs},
        {"99999999:00:00", 359999996400000}, // 99 999 999 hours, below it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TimeReading reading = ReadTime(QString::fromUtf8(c.text));
        EXPECT_EQ(reading.ms, std::optional<std::int64_t>(c.ms)) << reading.refusal.toStdString();
        // A time that was read must come without a refusal, so a caller never has both.
        EXPECT_TRUE(reading.refusal.isEmpty());
    }
}

TEST(ReadTime, RefusesWhatIsNotATimeAndSaysWhy)
{
    struct Case {
        const char* text;
        const char* says;
    };
    // Parts after the first stop at 59, and the refusal names the offending number. A fraction may
    // follow the last part alone, and brackets must come as a matching pair. Blank input gets a
    // hint on what to type instead of being called wrong.
    const Case cases[] = {
        {"", "Type hours, minutes and seconds as 1:02:03"},
        {"   ", "Type hours, minutes and seconds as 1:02:03"},
        {"abc", "\"abc\" is not a time"},
        {"-5", "is not a time"},
        {"+5", "is not a time"},
        {"1:75", "up to 59, and 75 is more"},
        {"1:60:00", "up to 59, and 60 is more"},
        {"1:2:3:4", "is not a time"},
        {":30", "is not a time"},
        {"1::30", "is not a time"},
        {"37:", "is not a time"},
        {"12.", "is not a time"},
        {".5", "is not a time"},
        {"1.5:30", "is not a time"},
        {"1:30.5.5", "is not a time"},
        {"[00:37:12", "is not a time"},
        {"00:37:12]", "is not a time"},
        {"[00:37:12)", "is not a time"},
        {"[]", "is not a time"},
        {"37 12", "is not a time"},
        {"37:12 Speaker 1", "is not a time"},
        {"\u0663\u0667:12", "is not a time"}, // digits of another script
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TimeReading reading = ReadTime(QString::fromUtf8(c.text));
        EXPECT_EQ(reading.ms, std::nullopt);
        // Looks for a fragment, so the rest of the message can be reworded without breaking the
        // test.
        EXPECT_TRUE(reading.refusal.contains(QString::fromUtf8(c.says))) << reading.refusal.toStdString();
    }
}

TEST(TimestampText, EachFormatWithLeadingZerosCutDownNeverRoundedUp)
{
    struct Case {
        std::int64_t ms;
        const char* bracketed;
        const char* parenthesised;
        const char* plain;
        const char* tenths;
        const char* minutes;
    };
    // 2232450 ms ends in 12.45 seconds and shows 12.4, since rounding up would point past the
    // moment. The last format has no hours, so its minutes run on: 90000000 / 60000 = 1500.
    const Case cases[] = {
        {0, "[00:00:00]", "(00:00:00)", "00:00:00", "[00:00:00.0]", "[00:00]"},
        {59999, "[00:00:59]", "(00:00:59)", "00:00:59", "[00:00:59.9]", "[00:59]"},
        {3600000, "[01:00:00]", "(01:00:00)", "01:00:00", "[01:00:00.0]", "[60:00]"},
        {90000000, "[25:00:00]", "(25:00:00)", "25:00:00", "[25:00:00.0]", "[1500:00]"},
        {2232450, "[00:37:12]", "(00:37:12)", "00:37:12", "[00:37:12.4]", "[37:12]"},
        {-1500, "[00:00:00]", "(00:00:00)", "00:00:00", "[00:00:00.0]", "[00:00]"},
        {360000000000, "[100000:00:00]", "(100000:00:00)", "100000:00:00", "[100000:00:00.0]", "[6000000:00]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(TimestampText(c.ms, TimestampFormat::Bracketed).toStdString(), c.bracketed);
        EXPECT_EQ(TimestampText(c.ms, TimestampFormat::Parenthesised).toStdString(), c.parenthesised);
        EXPECT_EQ(TimestampText(c.ms, TimestampFormat::Plain).toStdString(), c.plain);
        EXPECT_EQ(TimestampText(c.ms, TimestampFormat::BracketedTenths).toStdString(), c.tenths);
        EXPECT_EQ(TimestampText(c.ms, TimestampFormat::BracketedMinutes).toStdString(), c.minutes);
    }
}

TEST(TimestampText, EveryTimestampReadsBackAsTheTimeItShows)
{
    for (const TimestampFormat format : AllTimestampFormats) {
        for (const std::int64_t ms : {0LL, 59999LL, 2232400LL, 3600000LL, 90000000LL}) {
            SCOPED_TRACE(TimestampFormatName(format).toStdString() + " " + std::to_string(ms));
            // Works out what is left after the text drops the finer digits: 2232400 stays as it is
            // with tenths but becomes 2232000 in the other formats.
            const std::int64_t shown = format == TimestampFormat::BracketedTenths ? ms / 100 * 100 : ms / 1000 * 1000;
            // The format without hours can write [1500:00], which reads back because the first
            // part has no upper bound.
            EXPECT_EQ(ReadTime(TimestampText(ms, format)).ms, std::optional<std::int64_t>(shown));
        }
    }
}

TEST(TimestampText, FormatNamesNameOneFormatEach)
{
    // Turning a format into its name and back must give the same format, which would fail if two
    // of them shared a name.
    for (const TimestampFormat format : AllTimestampFormats)
        EXPECT_EQ(TimestampFormatNamed(TimestampFormatName(format)), std::optional<TimestampFormat>(format));
    // An unknown or empty name gives no format at all, leaving the choice of a default to the
    // caller.
    EXPECT_EQ(TimestampFormatNamed(QStringLiteral("[HH:MM:SS]")), std::nullopt);
    EXPECT_EQ(TimestampFormatNamed(QString()), std::nullopt);
}

TEST(ClockText, HoursWithoutLeadingZeros)
{
    EXPECT_EQ(ClockText(0), QStringLiteral("0:00:00"));
    // One millisecond short of the next second still shows 12. Hours have a single digit here,
    // where TimestampText pads them to two.
    EXPECT_EQ(ClockText(2232999), QStringLiteral("0:37:12"));
    EXPECT_EQ(ClockText(90000000), QStringLiteral("25:00:00"));
    EXPECT_EQ(ClockText(-5), QStringLiteral("0:00:00"));
}
