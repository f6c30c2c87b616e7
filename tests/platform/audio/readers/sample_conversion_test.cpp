// Sample conversions between the types samples travel in: every narrowing
// rounds to the nearest, a tie to the even one, and clamps.

#include "platform/audio/readers/sample_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace hollisk::audio {
namespace {

// A power of two, exact in a float, so small multiples such as 2.5 steps are exact too and the
// ties below are true ties.
constexpr float kInt32Step = 1.0f / 2147483648.0f; // one step of a 32-bit sample, as a float
constexpr float kInt16Step = 1.0f / 32768.0f;
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

template <typename From, typename To> struct Case {
    const char* what;
    From from;
    To expected;
};

// The types must be spelled out at each call, as they cannot be deduced from nested braces. EXPECT
// lets the remaining cases run after a failure.
template <typename From, typename To> void expectAll(std::initializer_list<Case<From, To>> cases)
{
    for (const Case<From, To>& conversion : cases) {
        EXPECT_EQ((convertSample<To, From>(conversion.from)), conversion.expected) << conversion.what;
    }
}

// The positive end needs the clamp: 1.0 scales to 2147483648, one past the largest sample, and a
// float cannot hold 2147483647 itself.
TEST(SampleConversion, FloatToInt32RoundsToTheNearestStepAndClamps)
{
    expectAll<float, std::int32_t>({
        {"3.75 steps", 3.75f * kInt32Step, 4}, // truncation would give 3
        {"-3.75 steps", -3.75f * kInt32Step, -4},
        {"3.25 steps", 3.25f * kInt32Step, 3},
        {"a tie goes to the even step", 2.5f * kInt32Step, 2},
        {"full scale down", -1.0f, kInt32Min},
        {"full scale up is one step short", 1.0f, kInt32Max},
        {"a stretched peak over full scale", 1.5f, kInt32Max},
        {"one under full scale down", -1.5f, kInt32Min},
        {"silence", 0.0f, 0},
    });
}

// The two ties tell the rule apart from its neighbours: 1.5 and 2.5 both give 2, where rounding
// halves away from zero would give 3 for the second.
TEST(SampleConversion, FloatToInt16RoundsToTheNearestStepAndClamps)
{
    expectAll<float, std::int16_t>({
        {"0.6 steps", 0.6f * kInt16Step, 1},
        {"-0.6 steps", -0.6f * kInt16Step, -1},
        {"a tie goes to the even step", 1.5f * kInt16Step, 2},
        {"the next tie too", 2.5f * kInt16Step, 2},
        {"full scale down", -1.0f, -32768},
        {"full scale up", 1.0f, 32767},
        {"over full scale", 4.0f, 32767},
    });
}

// One 16-bit step is 65536 here, so 0x18000 is 1.5 steps and -0x1c000 is -1.75. The largest input
// is just under 32768 steps and rounds up to it, one past the range.
TEST(SampleConversion, Int32ToInt16RoundsLikeTheFloats)
{
    expectAll<std::int32_t, std::int16_t>({
        {"1.5 steps of 16 bits", 0x18000, 2}, // a shift would give 1
        {"2.5 steps: the even one", 0x28000, 2},
        {"just under half a step", 0x7fff, 0},
        {"-1.75 steps", -0x1c000, -2},
        {"the largest rounds up past the range and is clamped", kInt32Max, 32767},
        {"the smallest", kInt32Min, -32768},
    });
}

TEST(SampleConversion, WideningIsExact)
{
    expectAll<std::int16_t, std::int32_t>({{"the smallest", -32768, kInt32Min}, {"one", 1, 65536}});
    expectAll<std::int16_t, float>({{"the smallest", -32768, -1.0f}, {"one step", 1, kInt16Step}});
    expectAll<std::int32_t, float>({{"the smallest", kInt32Min, -1.0f}, {"half scale", 1 << 30, 0.5f}});
    // And back: what was widened narrows to itself.
    for (const std::int16_t sample : {std::int16_t{-32768}, std::int16_t{-1}, std::int16_t{0}, std::int16_t{32767}}) {
        // A float's 24-bit significand holds every 16-bit value, so the round trip loses nothing,
        // even at both ends of the range.
        EXPECT_EQ((convertSample<std::int16_t>(convertSample<float>(sample))), sample);
        EXPECT_EQ((convertSample<std::int16_t>(convertSample<std::int32_t>(sample))), sample);
    }
}

} // namespace
} // namespace hollisk::audio
