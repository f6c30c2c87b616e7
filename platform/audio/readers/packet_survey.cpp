/*
 * Measures a stream in one pass over its packets without decoding them. Two tallies run side by
 * side, the frames counted packet by packet and the furthest end the timestamps give, and after
 * the loop one of them, the index or the number of packets becomes the length. The first packet
 * sets the clock's origin and the priming, which the later steps rely on.
 */
#include "platform/audio/readers/packet_survey.h"

#include "platform/audio/readers/codec_traits.h"

#include <algorithm>

namespace hollisk::audio {
namespace {

// The header's length, but no more than the packets the file holds: a
// claim of days, or a file cut short after its index.
std::int64_t indexedFrames(const PacketSource::IndexedLength& indexed, const StreamClock& clock, std::int64_t skip)
{
    // Stays 0 where no packet is whole, so the result is then no more than minus the skip.
    // INT64_MAX is kept unconverted, which leaves the duration to decide.
    std::int64_t end = 0;
    if (indexed.wholeEnd) {
        end = *indexed.wholeEnd == INT64_MAX ? INT64_MAX : clock.framesAt(*indexed.wholeEnd);
    }
    return std::min(clock.framesIn(indexed.duration), end - skip);
}

} // namespace

PacketSurvey surveyPackets(PacketSource& source, AVPacket& packet, const SurveyRules& rules)
{
    PacketSurvey survey;
    StreamClock clock = rules.clock;
    std::int64_t counted = 0; // decoded frames before the current packet
    std::int64_t lastEnd = 0;
    std::int64_t padding = 0;
    std::vector<std::int64_t> recentPts;
    std::int64_t packets = 0;
    int damagedInARow = 0;
    for (;;) {
        if (rules.timedOut && rules.timedOut()) {
            survey.timedOut = true;
            survey.ended = AVERROR_EXIT;
            break;
        }
        survey.ended = source.read(packet);
        if (survey.ended == AVERROR_EOF) {
            break;
        }
        if (survey.ended < 0) {
            // 64 errors in a row are passed over and the 65th ends the pass, its code left in
            // `ended`. One good packet starts the count again.
            if (++damagedInARow > kDamagedPacketsInARow) {
                break;
            }
            continue;
        }
        damagedInARow = 0;
        if (survey.empty) {
            survey.empty = false;
            clock.firstPts = packet.pts == AV_NOPTS_VALUE ? 0 : packet.pts;
            survey.skip =
                rules.decoderSkip > 0 ? rules.decoderSkip : packetSkip(packet, source.parameters().initial_padding);
            if (rules.indexed) {
                av_packet_unref(&packet);
                break;
            }
        }
        const std::int64_t frames =
            rules.firstGivesNothing && counted == 0 && recentPts.empty() ? 0 : rules.packetFrames(packet);
        if (adtsFrameCutShort(packet)) {
            av_packet_unref(&packet);
            break; // the last frame of a file cut short decodes to nothing
        }
        if (!rules.timed && packet.pts != AV_NOPTS_VALUE) {
            // `recentPts` holds the packets before this one, so its fourth from last is the seek
            // target. With packets of 1024 frames and timestamps from 0 in steps of 1024, the
            // packet at 4096 gives the landmark {0, 4096, 4096}.
            if (survey.exact && frames >= 0 && recentPts.size() >= kLandmarkLeadPackets &&
                packet.pts > recentPts.back() &&
                (survey.landmarks.empty() || counted - survey.landmarks.back().frame >= rules.landmarkSpacing)) {
                survey.landmarks.push_back({recentPts[recentPts.size() - kLandmarkLeadPackets], packet.pts, counted});
            }
            recentPts.push_back(packet.pts);
            if (recentPts.size() > kLandmarkLeadPackets) {
                recentPts.erase(recentPts.begin());
            }
        }
        ++packets;
        // One packet of unknown length clears this for good, as every later frame number would be
        // in doubt; no landmark is set after it.
        survey.exact = survey.exact && frames >= 0;
        if (__builtin_add_overflow(counted, std::max<std::int64_t>(frames, 0), &counted)) {
            counted = INT64_MAX; // damaged durations: the length bound refuses it
        }
        std::int64_t end = 0;
        if (packet.pts != AV_NOPTS_VALUE &&
            !__builtin_add_overflow(clock.framesAt(packet.pts), clock.framesIn(packet.duration), &end)) {
            // The furthest end, not the latest, since timestamps may go back.
            lastEnd = std::max(lastEnd, end);
        }
        // Taken before the packet is released, and overwritten each time, so the last packet's
        // padding is what remains.
        padding = packetPadding(packet);
        av_packet_unref(&packet);
        // Too long to play, whatever follows: past the bound less the
        // priming (compared so that no damaged count overflows).
        const std::int64_t reached = std::max(counted, lastEnd);
        // With a bound of 1000 and a skip of 100, 1100 frames go on and 1101 stop.
        if (rules.mostFrames > 0 && reached > rules.mostFrames && reached - rules.mostFrames > survey.skip) {
            break;
        }
    }
    survey.firstPts = clock.firstPts;
    if (survey.empty) {
        return survey;
    }
    if (rules.indexed) {
        survey.frames = indexedFrames(*rules.indexed, clock, survey.skip);
    } else if (!rules.timed && !survey.exact && rules.framesPerDecodedPacket > 0) {
        // Ten packets of 2048 frames give 11 × 2048 = 22528, less the skip and padding.
        survey.frames = (packets + 1) * rules.framesPerDecodedPacket - survey.skip - padding;
    } else {
        survey.frames = (rules.timed || !survey.exact ? lastEnd : counted) - survey.skip - padding;
    }
    return survey;
}

} // namespace hollisk::audio
