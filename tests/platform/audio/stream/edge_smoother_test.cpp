/*
 * Checks how a jump in the signal is spread over a window of frames so that the output does not
 * step. Each test first renders a frame to give the smoother a last output, then calls beginJump
 * with the first frame after the jump, then renders from that frame on. The difference between
 * output and input is the quantity under test: it starts near the size of the step and shrinks to
 * zero by the end of the window. A separate fade-out argument to render ramps the gain down
 * instead.
 */
#include "platform/audio/stream/edge_smoother.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace hollisk::audio {
namespace {

constexpr std::int64_t kWindow = 8;

// One jump on a single channel. `first` and `rest` differ in some cases, so the offset measured at
// the first frame is then carried over to another level.
template <typename Sample> struct JumpCase {
    const char* name;
    Sample last; // the frame sent before the jump
    Sample first; // the first frame after it
    Sample rest; // every frame after that
};

// Rounding to an integer sample may move a frame by half a step more.
template <typename Sample> double roundingSlack() { return std::is_integral_v<Sample> ? 1.0 : 1e-6; }

template <typename Sample> void checkJump(const JumpCase<Sample>& jump)
{
    SCOPED_TRACE(jump.name);
    EdgeSmoother<Sample> smoother(1, kWindow);
    Sample sent{};
    smoother.render(&jump.last, &sent, 1, FadeOut{});
    ASSERT_EQ(sent, jump.last) << "without a jump the frame passes unchanged";

    // Four frames more than the window, so that the exact pass-through after it is checked too.
    std::vector<Sample> input(kWindow + 4, jump.rest);
    input[0] = jump.first;
    std::vector<Sample> output(input.size());
    smoother.beginJump(input.data());
    smoother.render(input.data(), output.data(), static_cast<std::int64_t>(input.size()), FadeOut{});

    // Taken in double because the step can exceed the sample type: from the lowest to the highest
    // int16 it is 65535 in size.
    const double step = static_cast<double>(jump.last) - static_cast<double>(jump.first);
    // A ninth of the step is allowed for a window of 8. For the jump from -20000 to 20000 that is
    // about 4444, so the first output must lie no higher than roughly -15555.
    EXPECT_LE(std::abs(static_cast<double>(output[0]) - static_cast<double>(jump.last)),
              std::abs(step) / static_cast<double>(kWindow + 1) + roundingSlack<Sample>())
        << "the first frame must leave from where the output was";
    double previousDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < input.size(); ++i) {
        const double deviation = static_cast<double>(output[i]) - static_cast<double>(input[i]);
        EXPECT_LE(std::abs(deviation), std::abs(step) + roundingSlack<Sample>()) << "frame " << i << " overshoots";
        // The offset must have the sign of the step. An integer sum that wrapped around instead of
        // stopping at the limit would flip it.
        EXPECT_GE(deviation * step, 0.0) << "frame " << i << " went the wrong way (wrapped?)";
        // From frame 1 on the input stays at `rest`, so successive distances can be compared even
        // where the output is held at the end of the range.
        if (i >= 1) {
            EXPECT_LE(std::abs(deviation), previousDistance + roundingSlack<Sample>()) << "frame " << i;
            previousDistance = std::abs(deviation);
        }
        if (static_cast<std::int64_t>(i) >= kWindow) {
            EXPECT_EQ(output[i], input[i]) << "frame " << i << " is past the window";
        }
    }
    EXPECT_FALSE(smoother.isSmoothing());
}

TEST(EdgeSmoother, Int16JumpsStayWithinTheStepAndSaturate)
{
    constexpr std::int16_t lo = std::numeric_limits<std::int16_t>::min();
    constexpr std::int16_t hi = std::numeric_limits<std::int16_t>::max();
    // In the case resting at the top after a downward jump, the offset is positive while the input
    // is already 32767, so the sum has to stop there. Resting at the bottom after an upward jump
    // is the mirror image.
    const JumpCase<std::int16_t> cases[] = {
        {"rising", -20000, 20000, 20000},
        {"falling into a different level", 15000, -3000, -9000},
        {"full scale up, rest at the top", lo, hi, hi},
        {"full scale down, rest at the top", hi, lo, hi},
        {"full scale up, rest at the bottom", lo, hi, lo},
    };
    for (const auto& jump : cases) {
        checkJump(jump);
    }
}

TEST(EdgeSmoother, Int32JumpsStayWithinTheStepAndSaturate)
{
    constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t hi = std::numeric_limits<std::int32_t>::max();
    // The full-scale step is 4294967295, beyond 32 bits but exact in the doubles checkJump uses.
    const JumpCase<std::int32_t> cases[] = {
        {"full scale down, rest at the top", hi, lo, hi},
        {"full scale up, rest at the bottom", lo, hi, lo},
        {"24-bit sized", 0x12345600, -0x7654300, 0x100},
    };
    for (const auto& jump : cases) {
        checkJump(jump);
    }
}

TEST(EdgeSmoother, FloatJumpsStayWithinTheStep)
{
    // The last case needs an output that is not held to 1.0: the step is 2.75, so the first frame
    // must be at least about 1.19.
    const JumpCase<float> cases[] = {
        {"down", 0.9f, -0.9f, -0.5f},
        {"up to full scale", -1.0f, 1.0f, 1.0f},
        {"beyond full scale, as float files may be", 1.5f, -1.25f, 0.25f},
    };
    for (const auto& jump : cases) {
        checkJump(jump);
    }
}

TEST(EdgeSmoother, SmoothsEachChannelByItsOwnStep)
{
    EdgeSmoother<std::int16_t> smoother(2, kWindow);
    const std::int16_t before[] = {10000, 500};
    std::int16_t sent[2] = {};
    smoother.render(before, sent, 1, FadeOut{});

    std::vector<std::int16_t> input;
    for (std::int64_t frame = 0; frame < kWindow; ++frame) {
        input.push_back(-10000);
        input.push_back(500); // no step on this channel
    }
    std::vector<std::int16_t> output(input.size());
    smoother.beginJump(input.data());
    smoother.render(input.data(), output.data(), kWindow, FadeOut{});
    for (std::size_t frame = 0; frame < static_cast<std::size_t>(kWindow); ++frame) {
        // Strictly above the input for all 8 frames: the offset may reach zero only after the
        // window.
        EXPECT_GT(output[2 * frame], -10000) << "frame " << frame;
        EXPECT_EQ(output[2 * frame + 1], 500) << "frame " << frame;
    }
}

TEST(EdgeSmoother, SilenceAfterSoundRampsToExactZero)
{
    EdgeSmoother<float> smoother(1, kWindow);
    const float loud = 0.75f;
    float sent = 0.0f;
    smoother.render(&loud, &sent, 1, FadeOut{});
    smoother.beginJump(nullptr);
    // Filled with 1.0 so that a sample render failed to write would show up. A null input stands
    // for silence here.
    std::vector<float> output(kWindow * 2, 1.0f);
    smoother.render(nullptr, output.data(), static_cast<std::int64_t>(output.size()), FadeOut{});
    for (std::size_t i = 1; i < output.size(); ++i) {
        EXPECT_LE(output[i], output[i - 1]) << "frame " << i;
    }
    EXPECT_LT(output[0], loud);
    for (std::size_t i = kWindow; i < output.size(); ++i) {
        EXPECT_EQ(output[i], 0.0f) << "frame " << i;
    }
}

TEST(EdgeSmoother, FadeOutRampsTheGainToZeroOnTheLastFrame)
{
    EdgeSmoother<std::int16_t> smoother(1, kWindow);
    const std::vector<std::int16_t> input(kWindow, 12000);
    std::vector<std::int16_t> output(kWindow);
    // Rendered in two pieces, as when the window spans two output buffers.
    smoother.render(input.data(), output.data(), 3, FadeOut{kWindow - 1, kWindow});
    // The first number counts the frames left after the piece's first one: 7 at the start, 4 once
    // 3 frames are rendered, and 0 on the last frame. Restarting it at 7 would leave the gain
    // above zero at the end.
    smoother.render(input.data() + 3, output.data() + 3, kWindow - 3, FadeOut{kWindow - 4, kWindow});
    EXPECT_LT(output[0], 12000);
    for (std::size_t i = 1; i < output.size(); ++i) {
        EXPECT_LT(output[i], output[i - 1]) << "frame " << i;
    }
    EXPECT_EQ(output.back(), 0);

    // Faded to zero already: the silence that follows needs no ramp.
    smoother.beginJump(nullptr);
    EXPECT_FALSE(smoother.isSmoothing());
}

} // namespace
} // namespace hollisk::audio
