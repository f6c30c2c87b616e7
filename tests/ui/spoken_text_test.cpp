/*
 * Compares the English phrases made for times, play counts, speeds, copied timestamps and restored
 * places with exact expected strings. The functions are called directly with plain values, so no
 * window or speech output is involved. Times are whole seconds, and speeds are percentages.
 */
#include "ui/spoken_text.h"

#include <gtest/gtest.h>

#include <limits>

using namespace hollisk::ui;

TEST(SpokenText, TimesInHoursMinutesAndSecondsWithoutTheZeroParts)
{
    struct Case {
        std::int64_t seconds;
        const char* spoken;
    };
    // Zero parts are dropped, so 3605 has no minutes, but a time of zero or below still says "0
    // seconds". The largest case is 2147483647 = 596523 × 3600 + 847, and 847 is 14 × 60 + 7.
    const Case cases[] = {
        {0, "0 seconds"},
        {-5, "0 seconds"},
        {1, "1 second"},
        {59, "59 seconds"},
        {60, "1 minute"},
        {61, "1 minute 1 second"},
        {754, "12 minutes 34 seconds"},
        {3600, "1 hour"},
        {3605, "1 hour 5 seconds"},
        {3725, "1 hour 2 minutes 5 seconds"},
        {7320, "2 hours 2 minutes"},
        // No days: a long recording's hours go on counting.
        {25 * 3600, "25 hours"},
        {25 * 3600 + 61, "25 hours 1 minute 1 second"},
        {std::numeric_limits<std::int32_t>::max(), "596523 hours 14 minutes 7 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(SpokenTime(c.seconds).toStdString(), c.spoken);
    }
}

TEST(SpokenText, ThePlayAmongItsCountAndTheSpeed)
{
    EXPECT_EQ(SpokenPlayCount(2, 3).toStdString(), "play 2 of 3");
    EXPECT_EQ(SpokenPlayCount(1, 1).toStdString(), "play 1 of 1");
    EXPECT_EQ(SpokenPlayCount(100, 100).toStdString(), "play 100 of 100");
    // The caller supplies the decimal sign. Trailing zeros go, but one decimal always stays: 100
    // gives 1.0, not 1.
    EXPECT_EQ(SpokenSpeed(95, QLatin1Char('.')).toStdString(), "speed 0.95");
    EXPECT_EQ(SpokenSpeed(100, QLatin1Char('.')).toStdString(), "speed 1.0");
    EXPECT_EQ(SpokenSpeed(50, QLatin1Char(',')).toStdString(), "speed 0,5");
    EXPECT_EQ(SpokenSpeed(150, QLatin1Char('.')).toStdString(), "speed 1.5");
}

TEST(SpokenText, ACopiedTimestampWithoutItsBracketsAndARestoredPlace)
{
    // Just the enclosing brackets go; the time inside is passed on unchanged, tenths included.
    const struct {
        const char* stamp;
        const char* spoken;
    } cases[] = {
        {"[00:12:34]", "copied 00:12:34"},
        {"(01:02:05)", "copied 01:02:05"},
        {"25:00:00", "copied 25:00:00"},
        {"[00:59.9]", "copied 00:59.9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpokenCopied(QString::fromLatin1(c.stamp)).toStdString(), c.spoken) << c.stamp;
    EXPECT_EQ(SpokenRestored(754).toStdString(), "from 12 minutes 34 seconds, where you stopped");
    EXPECT_EQ(SpokenRestored(0).toStdString(), "from 0 seconds, where you stopped");
}
