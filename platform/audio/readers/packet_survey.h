#pragma once

#include "platform/audio/readers/packet_source.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace hollisk::audio {

// Decoded frames from a stream's timestamps: counted from the first
// packet's, at the decoded rate.
struct StreamClock {
    AVRational timeBase{0, 1};
    int rate = 0;
    std::int64_t firstPts = 0;

    // Decoded frames from the first packet to `pts`, and in `duration`.
    std::int64_t framesAt(std::int64_t pts) const noexcept
    {
        std::int64_t offset = 0;
        if (__builtin_sub_overflow(pts, firstPts, &offset)) { // a damaged timestamp
            offset = pts > firstPts ? INT64_MAX : INT64_MIN;
        }
        return framesIn(offset);
    }
    std::int64_t framesIn(std::int64_t duration) const noexcept
    {
        return av_rescale_q(duration, timeBase, AVRational{1, rate});
    }
    // The timestamp of decoded frame `frame`.
    std::int64_t ptsOf(std::int64_t frame) const noexcept
    {
        return firstPts + av_rescale_q(frame, AVRational{1, rate}, timeBase);
    }
};

// Where a reader that counts its frames can seek to and know where it is: a
// seek to `seekPts` is followed by the packet of `pts`, whose first frame is
// `frame` (counted from the first decoded frame, priming included).
struct Landmark {
    std::int64_t seekPts;
    std::int64_t pts;
    std::int64_t frame;
};

// Packets between where a landmark seeks and the packet it recognises, so
// that the decoder has one whole packet of state before it.
inline constexpr std::size_t kLandmarkLeadPackets = 4;

// What the survey is told of the stream.
struct SurveyRules {
    StreamClock clock; // its first timestamp is the survey's to find
    // Timestamps say where frames are: no landmarks are needed.
    bool timed = false;
    // An index gives the length: only the first packet is read.
    std::optional<PacketSource::IndexedLength> indexed;
    // The priming the decoder reported (WMA's delay, or the container's
    // through the decoder); 0: the first packet says.
    std::int64_t decoderSkip = 0;
    std::int64_t landmarkSpacing = 0;
    // Frames a packet decodes to without decoding it; -1 where not known.
    std::function<std::int64_t(const AVPacket&)> packetFrames;
    // The first packet decodes to nothing (Vorbis).
    bool firstGivesNothing = false;
    // Where the decoder gives one frame of this size for each packet and one
    // more when it is drained at the end, and the stream's packets cannot be
    // counted exactly otherwise (FFmpeg's WMA in ASF, which counts
    // milliseconds); 0 where not.
    std::int64_t framesPerDecodedPacket = 0;
    // Consulted at every packet: true once the pass may take no longer.
    std::function<bool()> timedOut;
    // Decoded frames past which a stream is too long to play: the pass
    // stops there, as its length is refused whatever follows; 0: no bound.
    std::int64_t mostFrames = 0;
};

// What one pass over a stream's packets finds, decoding nothing.
struct PacketSurvey {
    bool empty = true; // the stream holds no packet
    int ended = AVERROR_EOF; // the read that ended the pass
    bool timedOut = false; // the pass stopped at its deadline
    std::int64_t firstPts = 0;
    std::int64_t skip = 0; // decoded frames before the recording's frame 0
    std::int64_t frames = 0; // the recording's length
    bool exact = true; // every packet's frames were known, and every landmark set
    std::vector<Landmark> landmarks; // where the stream is not timed
};

// Reads `source` from where it stands to its end (or to its first packet
// where an index gives the length) into `packet`, and finds the length,
// the priming to skip and, where the reader counts, the landmarks: the
// length from the index where it is exact, else from the packets' frames or
// their timestamps, less the priming and the last packet's padding. A
// damaged packet the source moves past is passed over, up to
// kDamagedPacketsInARow in a row; the pass stops at its deadline, and once
// the length passes `mostFrames`.
PacketSurvey surveyPackets(PacketSource& source, AVPacket& packet, const SurveyRules& rules);

} // namespace hollisk::audio
