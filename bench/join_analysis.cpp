/*
 * Finds each requested play in the recorded output by its interior frames, then measures what lies
 * between one play and the next. AnalyseJoins takes the plays in order and moves its search start
 * past each one it finds, so a play that is too short or cannot be found ends the analysis with a
 * problem text and only the figures gathered so far. sameFrames serves both to find a play and to
 * check its whole interior, while zeroFrames counts silence inside plays and between them.
 */
#include "bench/join_analysis.h"

#include <algorithm>
#include <cstdlib>

namespace hollisk::bench {

namespace {

// Frames in a row that must agree before a position counts as a play's start, about 1.1 ms at
// 44100 Hz.
constexpr std::int64_t MatchFrames = 48;

// A view of interleaved samples by frame and channel. It keeps a reference, so the vector must
// outlive it, and at() does no range check.
class Frames {
public:
    Frames(const std::vector<std::int16_t>& samples, int channels) : samples_(samples), channels_(channels) { }
    std::int64_t size() const { return static_cast<std::int64_t>(samples_.size()) / channels_; }
    std::int16_t at(std::int64_t frame, int channel) const
    {
        return samples_[static_cast<std::size_t>(frame * channels_ + channel)];
    }

private:
    const std::vector<std::int16_t>& samples_;
    int channels_;
};

// A range that runs past either end is a mismatch, which lets callers probe close to the end of
// the output.
bool sameFrames(const Frames& a, std::int64_t atA, const Frames& b, std::int64_t atB, std::int64_t count, int channels,
                int tolerance)
{
    if (atA < 0 || atB < 0 || atA + count > a.size() || atB + count > b.size())
        return false;
    for (std::int64_t i = 0; i < count; ++i)
        for (int c = 0; c < channels; ++c)
            if (std::abs(a.at(atA + i, c) - b.at(atB + i, c)) > tolerance)
                return false;
    return true;
}

std::int64_t zeroFrames(const Frames& frames, std::int64_t from, std::int64_t to, int channels)
{
    std::int64_t count = 0;
    for (std::int64_t i = std::max<std::int64_t>(from, 0); i < std::min(to, frames.size()); ++i) {
        bool silent = true;
        for (int c = 0; c < channels; ++c)
            silent = silent && frames.at(i, c) == 0;
        count += silent ? 1 : 0;
    }
    return count;
}

} // namespace

JoinReport AnalyseJoins(const SpeechLikeRecording& recording, const std::vector<std::int16_t>& output,
                        const std::vector<std::pair<std::int64_t, std::int64_t>>& plays, std::int64_t edgeFrames,
                        int tolerance)
{
    JoinReport report;
    report.plays = static_cast<int>(plays.size());
    const int channels = recording.channels;
    const Frames source(recording.samples, channels);
    const Frames out(output, channels);
    std::int64_t searchFrom = 0;
    std::int64_t previousEnd = -1;
    for (std::size_t p = 0; p < plays.size(); ++p) {
        const auto [from, to] = plays[p];
        const std::int64_t length = to - from;
        // Both edges are left out of the match, so with edgeFrames at 100 a play needs at least
        // 248 frames.
        if (length < 2 * edgeFrames + MatchFrames) {
            report.problem = "a play too short to find";
            return report;
        }
        // The play's interior, matched exactly, tells where the play starts.
        std::int64_t found = -1;
        // The search gives up ten seconds past the previous play's end; the limit applies to the
        // end of the matched frames.
        const std::int64_t limit = std::min(out.size(), searchFrom + 10 * recording.sampleRate);
        for (std::int64_t at = searchFrom; at + edgeFrames + MatchFrames <= limit; ++at) {
            if (sameFrames(out, at + edgeFrames, source, from + edgeFrames, MatchFrames, channels, tolerance)) {
                found = at;
                break;
            }
        }
        if (found < 0) {
            report.problem = "play " + std::to_string(p + 1) + " not found in the output";
            return report;
        }
        ++report.playsFound;
        // The recording's own silence is taken off: 30 zero frames in the output against 12 in the
        // source add 18. A negative difference adds nothing, so it cannot hide another play's
        // dropouts.
        report.dropoutFrames += std::max<std::int64_t>(
            zeroFrames(out, found, found + length, channels) - zeroFrames(source, from, to, channels), 0);
        if (!sameFrames(out, found + edgeFrames, source, from + edgeFrames, length - 2 * edgeFrames, channels,
                        tolerance))
            report.interiorsExact = false;
        if (previousEnd >= 0) {
            const std::int64_t gap = found - previousEnd;
            report.silenceFramesTotal += std::max<std::int64_t>(gap, 0);
            report.silenceFramesLargest = std::max(report.silenceFramesLargest, gap);
            report.zeroFramesBetween += zeroFrames(out, previousEnd, found, channels);
            const std::int64_t first = std::max<std::int64_t>(previousEnd - edgeFrames - 1, 0);
            // The loop reads frame i + 1, so it has to stop before the last frame.
            const std::int64_t last = std::min(out.size() - 1, found + edgeFrames + 1);
            for (std::int64_t i = first; i < last; ++i)
                for (int c = 0; c < channels; ++c)
                    report.largestStepAtJoin =
                        std::max(report.largestStepAtJoin, std::abs(out.at(i + 1, c) - out.at(i, c)));
            // Ranges exclude their end, so the previous play's last frame is previousTo - 1.
            const auto [previousFrom, previousTo] = plays[p - 1];
            for (int c = 0; c < channels; ++c)
                report.largestRawStepAtJoin =
                    std::max(report.largestRawStepAtJoin, std::abs(source.at(from, c) - source.at(previousTo - 1, c)));
        }
        previousEnd = found + length;
        // Starting after this play keeps a repeated segment from matching the same output twice.
        searchFrom = previousEnd;
    }
    return report;
}

} // namespace hollisk::bench
