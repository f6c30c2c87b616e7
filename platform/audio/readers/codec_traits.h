#pragma once

#include "platform/audio/readers/ffmpeg_handles.h"

#include <cstdint>

namespace hollisk::audio {

// What the FFmpeg reader knows of the codecs it decodes, and of their
// packets without decoding them.

// Some decoders never settle after a seek on exactly the samples of a whole
// decode: AAC and AC-3 draw random numbers (noise bands, dither) from a
// generator they never reset, so does G.723.1 (DSS's long play) for the
// frames it conceals, and AMR's state after a start elsewhere stays a
// little off (measured: 17 of 300 seeks after a 2 s pre-roll). Such a
// stream is decoded in chunks, each by a fresh decoder from the same point
// a little before it, so that every play of a frame gives the same samples.
bool decodesInChunks(AVCodecID codec);

// FFmpeg's WMA decoders, whose frames ASF's millisecond timestamps cannot
// place.
bool isWma(AVCodecID codec);

// Whether a time base places every decoded frame at `rate`: it counts every
// frame, or, for AAC, every second one (an HE-AAC stream's container counts
// the samples of its core, at half the rate its SBR decodes to).
bool countsEveryFrame(AVRational base, int rate, AVCodecID codec);

// An ADTS frame shorter than its header says: the end of a file cut short.
bool adtsFrameCutShort(const AVPacket& packet);

// The priming a packet's side data says to skip, else the stream's
// `initialPadding`; and the padding at its end to drop.
std::int64_t packetSkip(const AVPacket& packet, int initialPadding);
std::int64_t packetPadding(const AVPacket& packet);

// How many frames a packet decodes to, where that is known without
// decoding it: from an Opus packet's table of contents, the Vorbis parser,
// a codec whose every packet decodes to as many frames as the first, or a
// duration the time base gives in whole frames; -1 where it is not.
class PacketFrames {
public:
    // `firstFrameSamples`: what the first decoded frame held. Throws
    // nothing; a Vorbis stream whose headers the parser refuses is counted
    // by its durations.
    PacketFrames(const AVCodecParameters& parameters, AVRational timeBase, int rate, std::int64_t firstFrameSamples);

    std::int64_t operator()(const AVPacket& packet);

    // A Vorbis decoder gives nothing for its first packet.
    bool firstGivesNothing() const noexcept { return parser_ != nullptr; }

private:
    AVCodecID codec_;
    AVRational timeBase_;
    int rate_;
    std::int64_t firstFrameSamples_;
    VorbisParser parser_;
};

} // namespace hollisk::audio
