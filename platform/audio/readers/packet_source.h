#pragma once

#include "platform/audio/readers/ffmpeg_handles.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace hollisk::audio {

// The parameters a packet source of our own describes its audio with, for
// the decoder: the codec, the rate, the channels in their default layout,
// and the codec's configuration bytes, if any.
CodecParameters AudioCodecParameters(AVCodecID codec, int rate, int channels,
                                     const std::vector<std::uint8_t>& extradata = {});

// Where the FFmpeg reader's packets come from: the packets of the one audio
// stream it plays, in the order of the file, and seeks among them. FFmpeg's
// own demuxers are one source; our reading of an MP4 index, which keeps
// nothing per packet, is another. Timestamps count the time base.
// Read errors in a row after which a stream is taken to end there: a source
// that moves past a damaged packet gives one error for each.
inline constexpr int kDamagedPacketsInARow = 64;

class PacketSource {
public:
    virtual ~PacketSource() = default;

    // The stream's encoding, as its decoder is opened with.
    virtual const AVCodecParameters& parameters() const noexcept = 0;
    virtual AVRational timeBase() const noexcept = 0;

    // The stream's next packet, into an empty `packet`; AVERROR_EOF after the
    // last, another negative AVERROR on a read error or a damaged packet,
    // which a source that can moves past, so that the next read returns the
    // packet after it.
    virtual int read(AVPacket& packet) noexcept = 0;

    // To the last packet at or before `pts` a decoder can start from; false
    // where the source cannot seek there.
    virtual bool seekBefore(std::int64_t pts) noexcept = 0;

    // To the stream's first packet, whose timestamp is `firstPts`.
    virtual bool rewind(std::int64_t firstPts) noexcept = 0;

    // Where an index says exactly how long the stream is: its duration (an
    // edit list's, where the file has one), and the timestamp where the last
    // packet the file holds whole ends: less than the index claims in a file
    // cut short after its index. No end where no packet is whole; INT64_MAX
    // where the end cannot be told. `cutShort` where the file does not hold
    // every packet the index lists.
    struct IndexedLength {
        std::int64_t duration;
        std::optional<std::int64_t> wholeEnd;
        bool cutShort = false;
    };
    virtual std::optional<IndexedLength> indexedLength() const noexcept = 0;
};

} // namespace hollisk::audio
