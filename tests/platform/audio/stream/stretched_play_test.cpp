/*
 * Checks that a stretch of a recording can be played at another speed with the right length,
 * pitch, level and start, and that the time arithmetic behind it rounds as expected. Synthetic
 * noise or tones are held in memory and handed to the play through a read callback, which also
 * logs the range of each read. A shared helper begins a play and renders it piece by piece into
 * one buffer, and the tests measure that buffer or compare it with the recording. One play object
 * often serves several plays in a row, so state left over from an earlier one would show up as
 * well.
 */
#include "platform/audio/stream/stretched_play.h"

#include "platform/audio/wave_audio_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

namespace hollisk::audio {
namespace {

constexpr int kRate = 44100;

// A recording held in memory, serving a play's reads and logging each one.
template <typename Sample> struct MemoryRecording {
    int channels = 1;
    std::vector<Sample> samples;
    std::vector<std::pair<std::int64_t, std::int64_t>> reads; // [from, to) of each read

    // Counts whole frames: samples are interleaved, so 6 samples in 2 channels are 3 frames. An
    // empty recording has 0.
    std::int64_t frames() const { return static_cast<std::int64_t>(samples.size()) / channels; }

    // The callback captures this object by address, so the recording must stay in place for as
    // long as a play reads from it. It looks at the samples afresh on each read, which lets a test
    // rewrite them between plays.
    typename StretchedPlay<Sample>::FrameSource source()
    {
        return [this](Sample* destination, std::int64_t from, std::int64_t count) {
            // Logged before the range checks, so a read that fails them is still in the log. A
            // failed ASSERT leaves only this callback, with the destination unfilled, and the test
            // goes on.
            reads.emplace_back(from, from + count);
            const auto ch = static_cast<std::size_t>(channels);
            ASSERT_GE(from, 0);
            ASSERT_LE(from + count, frames());
            std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(from) * ch),
                        static_cast<std::size_t>(count) * ch, destination);
        };
    }
};

// Expects a value from -1 to 1. Scaling by the largest positive integer keeps +1 in range, where
// 32768 would not fit 16 bits. Halves round away from zero: 0.5 * 32767 = 16383.5 becomes 16384.
template <typename Sample> Sample fromUnit(double value)
{
    if constexpr (std::is_same_v<Sample, float>) {
        return static_cast<float>(value);
    } else {
        const double full = std::is_same_v<Sample, std::int16_t> ? 32767.0 : 2147483647.0;
        return static_cast<Sample>(std::lround(value * full));
    }
}

// Divides by one more than fromUnit multiplies by, so the lowest integer maps to exactly -1. The
// round trip is therefore not exact in general, but for 16 bits the difference is a few
// hundred-thousandths, far below the tolerance of the level test.
template <typename Sample> double toUnit(Sample sample)
{
    if constexpr (std::is_same_v<Sample, float>) {
        return sample;
    } else {
        const double full = std::is_same_v<Sample, std::int16_t> ? 32768.0 : 2147483648.0;
        return static_cast<double>(sample) / full;
    }
}

template <typename Sample>
MemoryRecording<Sample> tone(double frequency, double amplitude, std::int64_t frames, int channels = 1)
{
    MemoryRecording<Sample> recording;
    recording.channels = channels;
    for (std::int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            // Each further channel is one radian ahead of the one before, so that channels of the
            // same tone still differ.
            const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / kRate + c;
            recording.samples.push_back(fromUnit<Sample>(amplitude * std::sin(phase)));
        }
    }
    return recording;
}

template <typename Sample> MemoryRecording<Sample> noise(std::int64_t frames, int channels, double amplitude)
{
    MemoryRecording<Sample> recording;
    recording.channels = channels;
    // The fixed seed makes each call with the same arguments return the same noise, so a failure
    // can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
    // One draw per sample rather than per frame, which makes the channels independent of each
    // other.
    for (std::int64_t i = 0; i < frames * channels; ++i) {
        recording.samples.push_back(fromUnit<Sample>(uniform(random)));
    }
    return recording;
}

// Everything one play yields, taken in pieces of `piece` frames as the
// reader takes them when the ring has little room.
template <typename Sample>
std::vector<Sample> playAll(StretchedPlay<Sample>& play, int channels, std::int64_t start, std::int64_t end,
                            int speedPercent, std::int64_t piece = 777)
{
    // Must come before the buffer is sized, since the output length depends on the range and the
    // speed.
    play.begin(start, end, speedPercent);
    std::vector<Sample> out(static_cast<std::size_t>(play.outputFrames()) * static_cast<std::size_t>(channels));
    std::int64_t done = 0;
    // The cap on calls turns a play that never finishes into a failed count below instead of a
    // hang.
    for (int calls = 0; !play.finished() && calls < 1000000; ++calls) {
        // A full piece is asked for even when less is left, so render itself has to stop at the
        // play's end. With 1000 output frames the calls yield 777 and then 223, and the buffer has
        // no room beyond that.
        done += play.render(out.data() + static_cast<std::size_t>(done) * static_cast<std::size_t>(channels), piece);
    }
    EXPECT_EQ(done, play.outputFrames());
    EXPECT_EQ(play.render(out.data(), piece), 0) << "a complete play yields nothing more";
    return out;
}

// Frequency of a mono signal by its zero crossings, each placed between
// its two samples by linear interpolation.
double measuredFrequency(const std::vector<double>& signal)
{
    std::vector<double> crossings;
    for (std::size_t i = 1; i < signal.size(); ++i) {
        // Zero counts as positive, so a run such as -1, 0, 1 gives one crossing and not two. As
        // the two signs differ, the divisor below cannot be zero.
        if ((signal[i - 1] < 0.0) != (signal[i] < 0.0)) {
            // For -1 at index 10 and 3 at index 11 this gives 10 + (-1 / -4) = 10.25.
            crossings.push_back(static_cast<double>(i - 1) + signal[i - 1] / (signal[i - 1] - signal[i]));
        }
    }
    // Fewer than three crossings do not span a whole period. The 0 returned becomes minus infinity
    // cents in the pitch test, which fails it.
    if (crossings.size() < 3) {
        return 0.0;
    }
    // n crossings enclose n - 1 half periods. Three crossings spread over 100 samples are 2 half
    // periods, or one period in 100 / 44100 s, which is 441 Hz.
    const double halfPeriods = static_cast<double>(crossings.size() - 1);
    return halfPeriods / 2.0 / ((crossings.back() - crossings.front()) / kRate);
}

TEST(StretchedTime, PlayLengthIsTheRecordingLengthOverTheSpeedRounded)
{
    struct Case {
        std::int64_t frames;
        int percent;
    };
    // Among these are an empty recording, single frames that must not vanish (1 frame at 150% is
    // 0.67, so 1), and lengths whose result leaves the 32-bit range: 1728000000 frames at 50% give
    // 3456000000.
    const Case cases[] = {{0, 75},
                          {1, 50},
                          {1, 75},
                          {1, 150},
                          {3, 150},
                          {44100, 75},
                          {44101, 75},
                          {264600, 75},
                          {1234567, 150},
                          {1234567, 50},
                          {7, 100},
                          {1728000000, 50},
                          {1728000001, 150},
                          {2, 150},
                          // Exact halves: 2.5 and 7.5 frames round up.
                          {2, 80},
                          {6, 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames at " << c.percent << "%");
        const double exact = static_cast<double>(c.frames) * 100.0 / c.percent;
        const std::int64_t length = stretchedFrames(c.frames, c.percent);
        EXPECT_LE(std::abs(static_cast<double>(length) - exact), 0.5);
        // The check above accepts a half rounded either way; this one rejects rounding down. For 2
        // frames at 80% the exact length is 2.5, so 2 would be off by 0.5 without being greater,
        // and fails.
        EXPECT_TRUE(std::abs(static_cast<double>(length) - exact) < 0.5 || static_cast<double>(length) > exact)
            << "halves round up";
    }
    EXPECT_EQ(stretchedFrames(2, 80), 3);
    EXPECT_EQ(stretchedFrames(6, 80), 8);
}

TEST(StretchedTime, RecordingOffsetIsExactAtBothEndsAndLinearBetween)
{
    struct Case {
        std::int64_t frames;
        int percent;
    };
    for (const Case c : {Case{264600, 75}, Case{264600, 150}, Case{1, 50}, Case{2, 150}, Case{1728000001, 50}}) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames at " << c.percent << "%");
        const std::int64_t out = stretchedFrames(c.frames, c.percent);
        EXPECT_EQ(recordingOffsetAt(0, c.frames, out), 0);
        EXPECT_EQ(recordingOffsetAt(out, c.frames, out), c.frames);
        EXPECT_EQ(recordingOffsetAt(out + 5, c.frames, out), c.frames) << "never past the play's end";
        std::int64_t previous = 0;
        for (std::int64_t step = 1; step <= 16; ++step) {
            // Integer division repeats positions in very short plays: with 2 output frames the
            // steps visit 0, then 1 from step 8, then 2 at step 16. The order check below
            // therefore allows equal offsets.
            const std::int64_t at = out * step / 16;
            const std::int64_t offset = recordingOffsetAt(at, c.frames, out);
            const double linear = static_cast<double>(at) * static_cast<double>(c.frames) / static_cast<double>(out);
            // A tolerance of one frame leaves open which way the offset is rounded.
            EXPECT_LE(std::abs(static_cast<double>(offset) - linear), 1.0) << "at output frame " << at;
            EXPECT_GE(offset, previous) << "never backwards";
            previous = offset;
        }
    }
    // With no output frames a plain proportion would divide zero by zero.
    EXPECT_EQ(recordingOffsetAt(10, 0, 0), 0) << "an empty play";
}

TEST(StretchedPlay, YieldsExactlyTheStretchedLengthAtEverySpeed)
{
    // Lengths from a single frame, through plays shorter than the
    // stretcher's 40 ms sequence and odd lengths, to several seconds.
    const std::int64_t lengths[] = {1, 2, 37, 441, 1023, 1765, 4410, 44101, 132300};
    const int speeds[] = {50, 75, 100, 150};
    MemoryRecording<std::int16_t> recording = noise<std::int16_t>(200000, 2, 0.3);
    // The same object runs all the lengths and speeds in turn, so each play also follows one of
    // another shape.
    StretchedPlay<std::int16_t> play(makeSoundTouchStretcher, kRate, 2, recording.source());
    for (const int speed : speeds) {
        for (const std::int64_t length : lengths) {
            SCOPED_TRACE(testing::Message() << length << " frames at " << speed << "%");
            // Ties the start to the length so that the plays begin at different frames: 44101
            // starts at 5233. The furthest end is 138296, inside the 200000 frames of noise.
            const std::int64_t start = 5000 + length % 997;
            const std::vector<std::int16_t> out = playAll(play, 2, start, start + length, speed);
            // The buffer was sized from outputFrames(), so this ties that figure to
            // stretchedFrames; playAll has already checked that as many frames were really
            // rendered.
            EXPECT_EQ(static_cast<std::int64_t>(out.size()) / 2, stretchedFrames(length, speed));
            // A silent stretch anywhere would be a flush's padding: no 5 ms
            // run of zeros in a play of noise.
            std::int64_t zeros = 0;
            std::int64_t longest = 0;
            for (std::size_t i = 0; i < out.size(); i += 2) {
                // A frame is silent only if both channels are exactly zero, which noise of this
                // level hardly ever produces by chance.
                zeros = out[i] == 0 && out[i + 1] == 0 ? zeros + 1 : 0;
                longest = std::max(longest, zeros);
            }
            // 44100 / 200 is 220 frames in integer arithmetic, or about 5 ms.
            EXPECT_LT(longest, kRate / 200);
        }
    }
}

template <typename Sample> class StretchedPlayTyped : public ::testing::Test {
};
using SampleTypes = ::testing::Types<std::int16_t, std::int32_t, float>;
TYPED_TEST_SUITE(StretchedPlayTyped, SampleTypes);

TYPED_TEST(StretchedPlayTyped, NormalSpeedIsTheRecordingBitForBit)
{
    using Sample = TypeParam;
    MemoryRecording<Sample> recording = noise<Sample>(30000, 2, 0.99);
    // Declared before the play, whose factory refers to it, so that it outlives the play.
    int stretchersMade = 0;
    StretchedPlay<Sample> play(
        [&] {
            ++stretchersMade;
            return makeSoundTouchStretcher();
        },
        kRate, 2, recording.source());
    // The whole recording, a single frame and a range inside it. The first puts both ends of the
    // play on the ends of the recording, where a read too far would fail the callback's checks.
    for (const auto& [start, end] : {std::pair<std::int64_t, std::int64_t>{0, 30000}, {12345, 12346}, {777, 20000}}) {
        const std::vector<Sample> out = playAll(play, 2, start, end, 100, 500);
        const std::vector<Sample> own(recording.samples.begin() + start * 2, recording.samples.begin() + end * 2);
        EXPECT_TRUE(out == own) << "the play [" << start << ", " << end << ") differs";
    }
    EXPECT_EQ(stretchersMade, 0) << "the normal speed never goes through the stretcher";
}

TYPED_TEST(StretchedPlayTyped, StretchedPlayKeepsTheLevelInEverySampleType)
{
    // A wrong scale between the sample type and the stretcher's floats
    // would show as a quieter, louder or clipped tone.
    using Sample = TypeParam;
    MemoryRecording<Sample> recording = tone<Sample>(440.0, 0.5, kRate);
    StretchedPlay<Sample> play(makeSoundTouchStretcher, kRate, 1, recording.source());
    const std::vector<Sample> out = playAll(play, 1, 0, kRate, 75);
    double peak = 0.0;
    for (const Sample sample : out) {
        peak = std::max(peak, std::abs(toUnit(sample)));
    }
    // The peak is the measure because a wrong scale moves it directly: a tone twice as loud would
    // reach 1.0. The tolerance leaves room for small ripples from the stretching.
    EXPECT_NEAR(peak, 0.5, 0.02);
}

TEST(StretchedPlay, KeepsThePitchOfAToneWithinFiveCents)
{
    for (const double frequency : {440.0, 1000.0}) {
        MemoryRecording<std::int16_t> recording = tone<std::int16_t>(frequency, 0.5, 2 * kRate);
        StretchedPlay<std::int16_t> play(makeSoundTouchStretcher, kRate, 1, recording.source());
        for (const int speed : {50, 75, 150}) {
            SCOPED_TRACE(testing::Message() << frequency << " Hz at " << speed << "%");
            const std::vector<std::int16_t> out = playAll(play, 1, 0, recording.frames(), speed);
            // The steady middle: the ends hold the mirrored turn.
            std::vector<double> middle;
            for (std::size_t i = out.size() / 5; i < out.size() * 4 / 5; ++i) {
                middle.push_back(out[i]);
            }
            // An octave is 1200 cents, so 5 cents at 440 Hz are about 1.3 Hz. Merely slowing the
            // samples down to 75% would give 330 Hz, some 498 cents too low.
            const double cents = 1200.0 * std::log2(measuredFrequency(middle) / frequency);
            EXPECT_LE(std::abs(cents), 5.0) << "off by " << cents << " cents";
        }
    }
}

TEST(StretchedPlay, StartsOnThePlaysFirstFrameWithNoDelay)
{
    // Noise is needed here, because neighbouring samples are unrelated and a shift of one frame
    // destroys the match. A tone would look nearly the same one frame later.
    MemoryRecording<std::int16_t> recording = noise<std::int16_t>(100000, 1, 0.5);
    StretchedPlay<std::int16_t> play(makeSoundTouchStretcher, kRate, 1, recording.source());
    const std::int64_t start = 31234;
    for (const int speed : {50, 75, 150}) {
        SCOPED_TRACE(testing::Message() << speed << "%");
        const std::vector<std::int16_t> out = playAll(play, 1, start, start + 20000, speed);
        // The first 5 ms against the recording from the play's start, and
        // one frame either side: only the play's start lines up.
        auto correlation = [&](std::int64_t lag) {
            double cross = 0.0;
            double outEnergy = 0.0;
            double ownEnergy = 0.0;
            for (std::int64_t i = 0; i < kRate / 200; ++i) {
                const double sent = out[static_cast<std::size_t>(i)];
                const double own = recording.samples[static_cast<std::size_t>(start + lag + i)];
                cross += sent * own;
                outEnergy += sent * sent;
                ownEnergy += own * own;
            }
            // Dividing by both energies makes the result independent of level, with 1 for
            // identical shapes. Silent output would give NaN, which fails the comparisons below.
            return cross / std::sqrt(outEnergy * ownEnergy);
        };
        EXPECT_GT(correlation(0), 0.99);
        EXPECT_LT(correlation(1), 0.2);
        EXPECT_LT(correlation(-1), 0.2);
    }
}

TEST(StretchedPlay, HearsNothingOutsideThePlay)
{
    // Quiet noise inside the play, full scale around it: one frame from
    // outside would show in the output, and in the reads.
    const std::int64_t start = 20000;
    MemoryRecording<std::int16_t> recording;
    recording.channels = 1;
    recording.samples.assign(60000, 32000);
    const MemoryRecording<std::int16_t> quiet = noise<std::int16_t>(20000, 1, 0.03);
    for (const std::int64_t length : {std::int64_t{1}, std::int64_t{300}, std::int64_t{3001}, std::int64_t{20000}}) {
        std::copy_n(quiet.samples.begin(), length, recording.samples.begin() + start);
        // Puts the loud level back right after the play's end. The lengths grow from round to
        // round, so the copy above always covers what the previous round left quiet.
        std::fill(recording.samples.begin() + start + length, recording.samples.end(), 32000);
        StretchedPlay<std::int16_t> play(makeSoundTouchStretcher, kRate, 1, recording.source());
        for (const int speed : {50, 75, 150}) {
            SCOPED_TRACE(testing::Message() << length << " frames at " << speed << "%");
            // Emptied for each speed, so that the range checks below concern this play's reads
            // alone.
            recording.reads.clear();
            const std::vector<std::int16_t> out = playAll(play, 1, start, start + length, speed);
            const auto loudest = std::max_element(
                out.begin(), out.end(), [](std::int16_t a, std::int16_t b) { return std::abs(a) < std::abs(b); });
            ASSERT_NE(loudest, out.end());
            // The noise peaks at about 983, and the 2 extra steps allow for rounding. A leaked
            // sample of 32000 would be far above the limit.
            EXPECT_LE(std::abs(*loudest), 0.03 * 32767 + 2);
            for (const auto& [from, to] : recording.reads) {
                EXPECT_GE(from, start);
                // The end of a logged read is exclusive, so it may equal the play's end.
                EXPECT_LE(to, start + length);
            }
        }
    }
}

TEST(StretchedPlay, EachPlayStartsAfreshWhateverCameBefore)
{
    // The same play after a long one and after a cut-off one is the same.
    MemoryRecording<std::int16_t> recording = noise<std::int16_t>(100000, 2, 0.5);
    StretchedPlay<std::int16_t> play(makeSoundTouchStretcher, kRate, 2, recording.source());
    const std::vector<std::int16_t> first = playAll(play, 2, 1000, 9000, 75);
    playAll(play, 2, 50000, 90000, 150);
    // Begins a play of 60000 output frames and takes only 1000, so the next begin meets a play
    // that is still unfinished.
    play.begin(30000, 60000, 50);
    std::vector<std::int16_t> scrap(2000);
    play.render(scrap.data(), 1000); // abandoned half-way
    // Compares sample for sample, so anything carried over from the abandoned play, as well as any
    // variation between identical runs, would fail it.
    EXPECT_TRUE(playAll(play, 2, 1000, 9000, 75) == first);
}

TEST(TimeStretcher, ASoundTouchStretcherRefusesAShapeItCannotTake)
{
    const std::unique_ptr<TimeStretcher> stretcher = makeSoundTouchStretcher();
    EXPECT_THROW(stretcher->configure(kRate, 64), AudioError);
    EXPECT_THROW(stretcher->configure(0, 2), AudioError);
    // Uses the object that has just refused twice, so a refused shape must not keep it from taking
    // a valid one.
    EXPECT_NO_THROW(stretcher->configure(kRate, 8));
}

} // namespace
} // namespace hollisk::audio
