// The listening aids on plays made from recordings generated in memory:
// one side, a gain that is exact where the limiter has nothing to do, a
// limiter that keeps loud sound and coughs below full scale, the speech
// filter's effect on hum, noise and speech, and plays that are the same
// every time and lined up with the recording.

#include "platform/audio/stream/aided_play.h"

#include "platform/audio/stream/edge_smoother.h"
#include "platform/audio/stream/stretched_play.h"
#include "platform/audio/stream/time_stretcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace hollisk::audio {
namespace {

// Builds signals from formulas or seeded random numbers, turns them into interleaved 16-bit
// frames, renders them through a StretchedPlay wrapped in an AidedPlay, and measures or compares
// what comes out. The tests share no state: each play builds its own pair of objects, and a
// reference play differs from the tested one only in its aids. All times are counted in frames at
// this one rate, so kRate / 2 is half a second, 8000 frames.
constexpr int kRate = 16000;
constexpr double kPi = std::numbers::pi;

using Signal = std::function<double(std::int64_t frame, int channel)>;

// 16-bit frames of `signal` (in [-1, 1)).
std::vector<std::int16_t> recorded(std::int64_t frames, int channels, const Signal& signal)
{
    std::vector<std::int16_t> samples;
    for (std::int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            // The samples are interleaved, so channel c of frame i lies at i * channels + c, the
            // layout the measuring functions index by. A signal value of 0.5 becomes 16384.
            samples.push_back(EdgeSmoother<std::int16_t>::toSample(signal(i, c) * 32768.0));
        }
    }
    return samples;
}

// The phase comes from the absolute frame number, so a tone is the same wherever a play starts in
// it.
double tone(double hz, std::int64_t frame) { return std::sin(2.0 * kPi * hz * static_cast<double>(frame) / kRate); }

// A voice of sorts: words of 0.3 s on a 210 Hz fundamental with its
// harmonics up to 4 kHz, 0.2 s apart.
double speech(std::int64_t frame)
{
    const double t = static_cast<double>(frame) / kRate;
    const double inWord = std::fmod(t, 0.5);
    if (inWord >= 0.3) {
        return 0.0;
    }
    double value = 0.0;
    // Stops at the 19th harmonic, 3990 Hz. Dividing by k makes the higher harmonics weaker, and
    // they all stay below the 8 kHz that this rate can carry.
    for (int k = 1; 210.0 * k < 4000.0; ++k) {
        value += tone(210.0 * k, frame) / k;
    }
    // Half a sine wave shapes the word: zero at both ends, so that it starts and stops without a
    // click, and highest 0.15 s in.
    return 0.1 * std::sin(kPi * inWord / 0.3) * value;
}

// Everything one play of [start, end) yields with `aids`, taken in pieces.
std::vector<std::int16_t> play(const std::vector<std::int16_t>& recording, int channels, std::int64_t start,
                               std::int64_t end, const ListeningAids& aids, int speedPercent = 100)
{
    const auto ch = static_cast<std::size_t>(channels);
    StretchedPlay<std::int16_t> stretched(makeSoundTouchStretcher, kRate, channels,
                                          [&](std::int16_t* destination, std::int64_t frame, std::int64_t count) {
                                              // Positions and counts arrive in frames, while the
                                              // vector holds samples, hence the factor of the
                                              // channel count on both. Nothing is clamped here, so
                                              // the segment played must lie within the recording.
                                              std::copy_n(recording.begin() + frame * channels,
                                                          static_cast<std::size_t>(count) * ch, destination);
                                          });
    AidedPlay<std::int16_t> aided(stretched, kRate, channels);
    aided.begin(start, end, speedPercent, aids);
    std::vector<std::int16_t> out(static_cast<std::size_t>(stretchedFrames(end - start, speedPercent)) * ch);
    std::int64_t done = 0;
    // Pieces of at most 1000 frames, until render yields 0. `done` counts frames and is scaled to
    // samples for the pointer.
    while (const std::int64_t got = aided.render(out.data() + static_cast<std::size_t>(done) * ch, 1000)) {
        done += got;
    }
    // An EXPECT, since gtest's ASSERT macros need a function that returns void.
    EXPECT_EQ(static_cast<std::size_t>(done) * ch, out.size()) << "a play keeps its length";
    return out;
}

ListeningAids aidsOf(int gainDb, bool filter, ChannelChoice channel)
{
    ListeningAids aids;
    aids.gainDb = gainDb;
    aids.speechFilter = filter;
    aids.channel = channel;
    return aids;
}

// The mean power of one channel over the frames [from, to), in dB against full scale: a full-scale
// sine reads about -3 dB. The range must not be empty.
double level(const std::vector<std::int16_t>& samples, int channels, int channel, std::int64_t from, std::int64_t to)
{
    double sum = 0.0;
    for (std::int64_t i = from; i < to; ++i) {
        const double value = samples[static_cast<std::size_t>(i * channels + channel)] / 32768.0;
        sum += value * value;
    }
    // The tiny addend makes digital silence read -300 dB rather than minus infinity.
    return 10.0 * std::log10(sum / static_cast<double>(to - from) + 1e-30);
}

// The level of one frequency in [from, to) of a mono signal, in dB.
double levelAt(const std::vector<std::int16_t>& samples, double hz, std::int64_t from, std::int64_t to)
{
    // Correlates the signal with a cosine and a sine of the frequency, so the phase of the tone
    // does not matter. Scaled by 2 / length, the result is the tone's amplitude: 1.0 reads 0 dB
    // when the range holds whole cycles, as 1600 frames hold 42 cycles of 420 Hz.
    double re = 0.0;
    double im = 0.0;
    for (std::int64_t i = from; i < to; ++i) {
        const double value = samples[static_cast<std::size_t>(i)] / 32768.0;
        const double phase = 2.0 * kPi * hz * static_cast<double>(i) / kRate;
        re += value * std::cos(phase);
        im += value * std::sin(phase);
    }
    return 20.0 * std::log10(2.0 * std::hypot(re, im) / static_cast<double>(to - from) + 1e-30);
}

// The highest point of the signal's channels between its samples too, as an
// four times oversampled signal has it (a long windowed-sinc interpolation).
double truePeak(const std::vector<std::int16_t>& samples, int channels)
{
    constexpr int kHalf = 16;
    constexpr int kSteps = 4;
    const auto frames = static_cast<std::int64_t>(samples.size()) / channels;
    double peak = 0.0;
    for (int c = 0; c < channels; ++c) {
        // The interpolation reaches 15 frames back and 16 ahead, so the outermost frames serve
        // only as neighbours and are not measured themselves.
        for (std::int64_t i = kHalf; i + kHalf < frames; ++i) {
            for (int step = 0; step < kSteps; ++step) {
                const double offset = static_cast<double>(step) / kSteps;
                double point = 0.0;
                for (int k = -kHalf + 1; k <= kHalf; ++k) {
                    const double t = offset - k;
                    // A raised cosine that falls to zero 16 frames away, so that cutting the sinc
                    // off there leaves no step. At step 0 the sinc is 1 at k = 0 and practically 0
                    // elsewhere, which gives the sample itself.
                    const double window = 0.5 * (1.0 + std::cos(kPi * t / kHalf));
                    const double sinc = t == 0.0 ? 1.0 : std::sin(kPi * t) / (kPi * t);
                    point += sinc * window * samples[static_cast<std::size_t>((i + k) * channels + c)] / 32768.0;
                }
                peak = std::max(peak, std::abs(point));
            }
        }
    }
    return peak;
}

TEST(ChannelChoice, TheChosenSidePlaysOnBothAndMonoIsUnchanged)
{
    // 440 Hz on the left, 1 kHz on the right.
    const std::int64_t frames = kRate / 2;
    const auto stereo =
        recorded(frames, 2, [](std::int64_t i, int c) { return 0.3 * tone(c == 0 ? 440.0 : 1000.0, i); });
    const auto mono = recorded(frames, 1, [](std::int64_t i, int) { return 0.3 * tone(440.0, i); });
    struct Case {
        ChannelChoice choice;
        int leftFrom; // the recording's channel each output channel carries
        int rightFrom;
    };
    for (const Case c :
         {Case{ChannelChoice::Both, 0, 1}, Case{ChannelChoice::Left, 0, 0}, Case{ChannelChoice::Right, 1, 1}}) {
        SCOPED_TRACE(static_cast<int>(c.choice));
        for (const int speed : {100, 75}) {
            SCOPED_TRACE(speed);
            // The reference is a play without aids at the same speed, not the recording: at 75%
            // the output no longer matches the recording frame for frame.
            const auto plain = play(stereo, 2, 1000, frames, ListeningAids{}, speed);
            const auto chosen = play(stereo, 2, 1000, frames, aidsOf(0, false, c.choice), speed);
            std::int64_t wrong = 0;
            for (std::size_t i = 0; i < plain.size() / 2; ++i) {
                // Mismatches are counted, so that a failure prints one number and not thousands of
                // lines. For Right, both output samples of frame i must equal plain[2 * i + 1].
                wrong += chosen[2 * i] != plain[2 * i + static_cast<std::size_t>(c.leftFrom)];
                wrong += chosen[2 * i + 1] != plain[2 * i + static_cast<std::size_t>(c.rightFrom)];
            }
            EXPECT_EQ(wrong, 0);
        }
        EXPECT_EQ(play(mono, 1, 1000, frames, aidsOf(0, false, c.choice)), play(mono, 1, 1000, frames, {}));
    }
}

TEST(Gain, AQuietRecordingIsItsSamplesTimesTheFactorFromTheFirstFrame)
{
    // Busy, at -30 dBFS: +24 dB brings its peaks no nearer than 6 dB to full scale.
    std::mt19937 random(3);
    // The peak of 0.03 times 15.85, the factor of +24 dB, is about 0.48, so the limiter has no
    // cause to act and the comparison below can be exact.
    std::uniform_real_distribution<double> uniform(-0.03, 0.03);
    const auto quiet = recorded(kRate, 2, [&](std::int64_t, int) { return uniform(random); });
    for (int gain = ListeningAids::GainStepDb; gain <= ListeningAids::MaxGainDb; gain += ListeningAids::GainStepDb) {
        for (const int speed : {100, 80}) {
            SCOPED_TRACE(::testing::Message() << "+" << gain << " dB at " << speed << "%");
            const double factor = std::pow(10.0, gain / 20.0);
            const auto plain = play(quiet, 2, 321, kRate, {}, speed);
            const auto louder = play(quiet, 2, 321, kRate, aidsOf(gain, false, ChannelChoice::Both), speed);
            ASSERT_EQ(louder.size(), plain.size());
            std::int64_t wrong = 0;
            for (std::size_t i = 0; i < plain.size(); ++i) {
                // The expected value scales the already rounded samples of the plain play. The
                // gain therefore has to act on the stretched 16-bit output, with a single rounding
                // after it, and without a fade-in.
                wrong += louder[i] != EdgeSmoother<std::int16_t>::toSample(plain[i] * factor);
            }
            EXPECT_EQ(wrong, 0) << "of " << plain.size() << " samples";
        }
    }
}

TEST(Gain, LoudSoundAndACoughNeverReachFullScaleAndTheRestIsUntouched)
{
    const std::int64_t frames = 2 * kRate;
    const std::int64_t coughFrom = kRate / 2;
    // The cough lasts 0.1 s, frames 8000 to 9600, so plain gain is expected again from frame 17600
    // of the 32000.
    const std::int64_t coughTo = coughFrom + kRate / 10;
    struct Case {
        const char* name;
        Signal signal;
        std::int64_t untouchedFrom; // where plain gain is back; past the end if never
    };
    const Case cases[] = {
        {"a full-scale tone", [](std::int64_t i, int) { return 0.999 * tone(100.0, i); }, frames},
        {"full-scale noise",
         [](std::int64_t i, int c) { return 0.99 * std::sin(static_cast<double>(i * 7919 + c * 104729) * 1.37); },
         frames},
        // Between samples a quarter of the rate peaks 3 dB above them.
        {"a tone at a quarter of the rate",
         [](std::int64_t i, int) { return 0.99 * std::sin(kPi / 2.0 * static_cast<double>(i) + kPi / 4.0); }, frames},
        {"a cough in quiet speech",
         [=](std::int64_t i, int) { return i >= coughFrom && i < coughTo ? 0.95 * tone(700.0, i) : 0.2 * speech(i); },
         coughTo + kRate / 2},
    };
    for (const Case& c : cases) {
        const auto recording = recorded(frames, 2, c.signal);
        for (const int gain : {0, 6, 24}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", +" << gain << " dB");
            // With +0 dB and no filter no aid would be at work, so that pass turns the speech
            // filter on. The passes with gain leave it off, as the exact comparison below needs.
            const auto filtered = gain == 0;
            const auto out = play(recording, 2, 0, frames, aidsOf(gain, filtered, ChannelChoice::Both));
            EXPECT_LT(truePeak(out, 2), 1.0) << "full scale, between samples too";
            if (gain > 0 && c.untouchedFrom < frames) {
                const double factor = std::pow(10.0, gain / 20.0);
                std::int64_t wrong = 0;
                // Frames become interleaved samples by the factor 2. The play starts at 0 and runs
                // at 100%, so its samples line up with the recording's own. The speech after the
                // cough peaks below 0.04, about 0.6 after +24 dB, which leaves the limiter nothing
                // to do.
                for (auto i = static_cast<std::size_t>(c.untouchedFrom * 2); i < out.size(); ++i) {
                    wrong += out[i] != EdgeSmoother<std::int16_t>::toSample(recording[i] * factor);
                }
                EXPECT_EQ(wrong, 0) << "half a second after the cough the gain is plain again";
            }
        }
    }
}

TEST(SpeechFilter, HumAndSteadyNoiseGoDownAndSpeechStays)
{
    const std::int64_t frames = 6 * kRate;
    std::mt19937 random(5);
    std::normal_distribution<double> gauss(0.0, 0.005); // -46 dBFS
    std::vector<double> noise(static_cast<std::size_t>(frames));
    std::generate(noise.begin(), noise.end(), [&] { return gauss(random); });
    const auto noisy =
        recorded(frames, 1, [&](std::int64_t i, int) { return speech(i) + noise[static_cast<std::size_t>(i)]; });
    const auto filter = aidsOf(0, true, ChannelChoice::Both);
    const auto cleaned = play(noisy, 1, 0, frames, filter);

    // Between words, from the first on: the noise learnt from the play's own opening.
    for (std::int64_t word = 0; word < 12; ++word) {
        // From 0.32 s to 0.48 s into each half second. The word ends at 0.3 s and the next begins
        // at 0.5 s, so 20 ms are left free on either side and the recording holds noise alone
        // here.
        const std::int64_t from = word * kRate / 2 + kRate * 32 / 100;
        const std::int64_t to = from + kRate * 16 / 100;
        SCOPED_TRACE(::testing::Message() << "the gap after word " << word);
        EXPECT_LE(level(cleaned, 1, 0, from, to), level(noisy, 1, 0, from, to) - 6.0);
    }
    // Within words, the speech's harmonics keep their level.
    for (const double hz : {420.0, 1050.0, 2100.0, 3150.0}) {
        double before = 0.0;
        double after = 0.0;
        // Leaves out the first second and averages the ten words after it. Each is measured from
        // 0.1 s to 0.2 s, around the loudest point of its envelope.
        for (std::int64_t word = 2; word < 12; ++word) {
            const std::int64_t from = word * kRate / 2 + kRate / 10;
            before += levelAt(noisy, hz, from, from + kRate / 10) / 10.0;
            after += levelAt(cleaned, hz, from, from + kRate / 10) / 10.0;
        }
        EXPECT_NEAR(after, before, 1.0) << hz << " Hz";
    }

    struct Mains {
        double hz;
    };
    for (const Mains mains : {Mains{50.0}, Mains{60.0}}) {
        SCOPED_TRACE(::testing::Message() << mains.hz << " Hz mains");
        const auto hummy = recorded(frames, 1, [&](std::int64_t i, int) {
            return speech(i) + 0.03 * tone(mains.hz, i) + 0.015 * tone(2.0 * mains.hz, i);
        });
        const auto out = play(hummy, 1, 0, frames, filter);
        // The first second is left out, so the hum is judged once the filter has been running for
        // a while.
        const std::int64_t from = kRate;
        for (const double hz : {mains.hz, 2.0 * mains.hz}) {
            // Against the speech's fundamental.
            const double before = levelAt(hummy, hz, from, frames) - levelAt(hummy, 210.0, from, frames);
            // Taken relative to the fundamental, a change of the overall level cancels out, and
            // lowering everything alike would not pass. The 20 dB asked for are a tenth of the
            // amplitude.
            const double after = levelAt(out, hz, from, frames) - levelAt(out, 210.0, from, frames);
            EXPECT_LE(after, before - 20.0) << hz << " Hz";
        }
    }
}

TEST(AidedPlay, TwoPlaysOfASegmentAreTheSameAndLinedUpWithTheRecording)
{
    const std::int64_t frames = 3 * kRate;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> uniform(-0.2, 0.2);
    // Speech on the left; on the right, words of broadband noise, which a
    // filter's delay would smear out of place.
    const auto recording = recorded(frames, 2, [&](std::int64_t i, int c) {
        return c == 0 ? speech(i) : (std::fmod(static_cast<double>(i) / kRate, 0.5) < 0.3 ? uniform(random) : 0.0);
    });
    const ListeningAids every = aidsOf(12, true, ChannelChoice::Right);
    for (const int speed : {100, 75, 150}) {
        SCOPED_TRACE(speed);
        const auto first = play(recording, 2, 4000, 40000, every, speed);
        const auto other = play(recording, 2, 100, 9000, every, speed);
        // Repeats the first play after one of another segment. Each call builds its objects anew,
        // so a difference could only come from something other than the arguments.
        const auto second = play(recording, 2, 4000, 40000, every, speed);
        EXPECT_EQ(first, second);
        EXPECT_NE(first, other);
    }

    // Lined up: the filtered play matches the recording best with no shift.
    const auto out = play(recording, 2, 4000, 40000, aidsOf(0, true, ChannelChoice::Right));
    // Compares the left output, which carries the recording's right channel here, with that
    // channel moved by `lag` frames. Output frame i belongs to recording frame 4000 + i. The range
    // of i keeps the shifted index between 5680 and 34319, within the 48000 frames.
    const auto correlation = [&](std::int64_t lag) {
        double sum = 0.0;
        for (std::int64_t i = 2000; i < 30000; ++i) {
            sum += static_cast<double>(out[static_cast<std::size_t>(2 * i)]) *
                recording[static_cast<std::size_t>(2 * (4000 + i + lag) + 1)];
        }
        return sum;
    };
    // From a single frame, 1/16 ms, up to 20 ms either way. Broadband noise resembles itself only
    // when unshifted, so even a delay of one frame would move the maximum away from 0.
    for (const std::int64_t lag : {-320, -40, -1, 1, 40, 320}) {
        EXPECT_GT(correlation(0), correlation(lag)) << "shifted by " << lag;
    }
}

} // namespace
} // namespace hollisk::audio
