/*
 * Checks the conversions between milliseconds, whole seconds and position text, and the cutting of
 * a path down to its file name. The functions are called directly with values, so the tests share
 * no state and can run in any order. Expectations are literals, except that the seconds rounding
 * is also compared with long double arithmetic where that type has a 64-bit mantissa.
 */
#include "ui/playback_arithmetic.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

using namespace hollisk::ui;

// Exact ties go to the even second, so 2500 gives 2 while 9500 gives 10.
TEST(RoundedSeconds, ExtendedProductRoundedHalfToEven)
{
    struct Case {
        std::int32_t ms;
        std::int32_t seconds;
    };
    // 1500 and 3500 fall just below the half because 0.001 in extended
    // precision lies a little below 0.001; 2500 and 9500 are exact halves.
    const Case cases[] = {{0, 0},
                          {499, 0},
                          {500, 0},
                          {501, 1},
                          {1499, 1},
                          {1500, 1},
                          {1501, 2},
                          {2500, 2},
                          {3500, 3},
                          {9500, 10},
                          {10400, 10},
                          {-1500, -1},
                          {-2500, -2},
                          {std::numeric_limits<std::int32_t>::max(), 2147484},
                          {std::numeric_limits<std::int32_t>::min(), -2147484}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(RoundedSeconds(c.ms), c.seconds);
    }
}

#if defined(__x86_64__) && LDBL_MANT_DIG == 64
// Where the extended type exists, the integer emulation must agree with it
// on every kind of value: halves, near-halves and random ones.
TEST(RoundedSeconds, AgreesWithExtendedPrecisionHardware)
{
    // The L suffix matters: a plain 0.001 would be rounded to double first and could land on the
    // other side of a half.
    auto hardware = [](std::int32_t ms) {
        return static_cast<std::int32_t>(std::nearbyintl(static_cast<long double>(ms) * 0.001L));
    };
    for (std::int32_t ms = -20000; ms <= 20000; ++ms)
        ASSERT_EQ(RoundedSeconds(ms), hardware(ms)) << ms;
    // The fixed seed repeats the same sequence, so a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> any(std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max());
    for (int i = 0; i < 200000; ++i) {
        const std::int32_t ms = any(random);
        ASSERT_EQ(RoundedSeconds(ms), hardware(ms)) << ms;
        // Moves ms to the middle of a second: 7321 becomes 7500, and -7321 becomes -6500 because
        // the division truncates toward zero. Even the limits of the type stay in range.
        const std::int32_t half = (ms / 1000) * 1000 + 500;
        ASSERT_EQ(RoundedSeconds(half), hardware(half)) << half;
    }
}
#endif

TEST(PositionText, FixedTwoDecimalsPaddedToFive)
{
    struct Case {
        std::int32_t ms;
        const char* text;
    };
    // The texts fit adding 5 ms, then truncating toward zero to hundredths: 1235 becomes 1240 and
    // reads 1.24, while -1234 becomes -1229 and reads -1.22. Five characters is a minimum width,
    // so longer texts are not cut.
    const Case cases[] = {{0, " 0.00"},
                          {4, " 0.00"},
                          {5, " 0.01"},
                          {1235, " 1.24"},
                          {9995, "10.00"},
                          {123456, "123.46"},
                          {59999, "60.00"},
                          {-4, " 0.00"},
                          {-15, "-0.01"},
                          {-1234, "-1.22"},
                          {std::numeric_limits<std::int32_t>::max(), "2147483.65"},
                          {std::numeric_limits<std::int32_t>::min(), "-2147483.64"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(PositionText(c.ms, QLatin1Char('.')).toStdString(), c.text);
    }
    EXPECT_EQ(PositionText(1235, QLatin1Char(',')).toStdString(), " 1,24");
}

TEST(PlaybackArithmetic, SaturatesAtThe32BitRange)
{
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    constexpr auto min = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(SecondsToMs(6), 6000);
    EXPECT_EQ(SecondsToMs(-3), -3000);
    // 3000000 s would be 3000000000 ms, above the 32-bit maximum of 2147483647.
    EXPECT_EQ(SecondsToMs(3000000), max);
    EXPECT_EQ(SecondsToMs(-3000000), min);
    EXPECT_EQ(SaturatedAdd(max - 1, 5), max);
    EXPECT_EQ(SaturatedAdd(min + 1, -5), min);
    EXPECT_EQ(SaturatedAdd(9000, 6000), 15000);
}

TEST(PlaybackArithmetic, FileNameIsWhatFollowsTheLastSlash)
{
    EXPECT_EQ(FileNameWithoutFolder(QStringLiteral("/home/a/Recordings/Interview 3.wav")),
              QStringLiteral("Interview 3.wav"));
    EXPECT_EQ(FileNameWithoutFolder(QStringLiteral("plain.wav")), QStringLiteral("plain.wav"));
    // A backslash or colon is part of the name, not a separator.
    EXPECT_EQ(FileNameWithoutFolder(QStringLiteral("/odd\\name:x.wav")), QStringLiteral("odd\\name:x.wav"));
    // Qt compares null and empty strings as equal, so either result passes.
    EXPECT_EQ(FileNameWithoutFolder(QStringLiteral("/folder/")), QString());
}
