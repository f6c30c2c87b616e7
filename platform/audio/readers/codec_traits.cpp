/*
 * Answers questions about codecs and compressed packets without decoding: how many frames a packet
 * holds, how many to skip or drop, and whether timestamps can place single frames. It reads header
 * bytes, FFmpeg's side data and packet durations. PacketFrames picks its method by codec and falls
 * back on the duration, with -1 for a count it cannot give exactly.
 */
#include "platform/audio/readers/codec_traits.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <algorithm>
#include <array>

namespace hollisk::audio {
namespace {

// Codecs whose every packet decodes to as many frames as the first.
bool hasFixedFrames(AVCodecID codec)
{
    switch (codec) {
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
    case AV_CODEC_ID_AMR_NB:
    case AV_CODEC_ID_AMR_WB:
    case AV_CODEC_ID_GSM:
    case AV_CODEC_ID_GSM_MS:
    case AV_CODEC_ID_MP3:
        return true;
    default:
        return false;
    }
}

// Frames in one Opus packet, from its table of contents byte.
std::int64_t opusPacketFrames(const AVPacket& packet, int sampleRate)
{
    if (packet.size < 1) {
        return -1;
    }
    // The top five bits choose the frame length and the lowest two how many frames follow. For
    // 0x78, config 15 gives 8/400 s and code 0 one frame: 8 * 1 * 48000 / 400 = 960 frames at 48
    // kHz.
    const int toc = packet.data[0];
    const int config = toc >> 3;
    std::int64_t per400 = 0; // frame length in 1/400 s
    if (config < 12) {
        per400 = std::array<std::int64_t, 4>{4, 8, 16, 24}[static_cast<std::size_t>(config & 3)];
    } else if (config < 16) {
        per400 = (config & 1) != 0 ? 8 : 4;
    } else {
        per400 = std::array<std::int64_t, 4>{1, 2, 4, 8}[static_cast<std::size_t>(config & 3)];
    }
    std::int64_t count = 1;
    switch (toc & 3) {
    case 0:
        count = 1;
        break;
    case 1:
    case 2:
        count = 2;
        break;
    default:
        if (packet.size < 2) {
            return -1;
        }
        // Code 3 keeps its count in the low six bits of a second byte, hence the size check.
        count = packet.data[1] & 0x3f;
        break;
    }
    return per400 * count * sampleRate / 400;
}

} // namespace

bool countsEveryFrame(AVRational base, int rate, AVCodecID codec)
{
    if (base.num <= 0 || base.den <= 0)
        return false;
    const std::int64_t ticks = static_cast<std::int64_t>(base.num) * rate; // per second, times den
    // A frame must last a whole number of ticks: at 48 kHz a base of 1/96000 gives two and passes,
    // 1/90000 fails. AAC at 44.1 kHz also passes with 1/22050, half a tick per frame.
    return base.den % ticks == 0 || (codec == AV_CODEC_ID_AAC && ticks == 2 * std::int64_t{base.den});
}

bool decodesInChunks(AVCodecID codec)
{
    switch (codec) {
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM:
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
    case AV_CODEC_ID_AMR_NB:
    case AV_CODEC_ID_AMR_WB:
    case AV_CODEC_ID_G723_1:
        return true;
    default:
        return false;
    }
}

bool isWma(AVCodecID codec) { return codec == AV_CODEC_ID_WMAV1 || codec == AV_CODEC_ID_WMAV2; }

bool adtsFrameCutShort(const AVPacket& packet)
{
    if (packet.size < 7 || packet.data[0] != 0xff || (packet.data[1] & 0xf6) != 0xf0) {
        return false;
    }
    // Thirteen bits spread over three bytes: 0, 0x40 and 0 give 0x40 << 3 = 512, so a packet of
    // 300 bytes is cut short.
    const int length = ((packet.data[3] & 0x03) << 11) | (packet.data[4] << 3) | (packet.data[5] >> 5);
    return packet.size < length;
}

std::int64_t packetSkip(const AVPacket& packet, int initialPadding)
{
    std::size_t size = 0;
    const std::uint8_t* side = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    if (side != nullptr && size >= 4) {
        // Side data wins even when it says 0; `initialPadding` counts only without it.
        return AV_RL32(side);
    }
    return std::max(initialPadding, 0);
}

std::int64_t packetPadding(const AVPacket& packet)
{
    std::size_t size = 0;
    const std::uint8_t* side = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    return side != nullptr && size >= 8 ? AV_RL32(side + 4) : 0;
}

PacketFrames::PacketFrames(const AVCodecParameters& parameters, AVRational timeBase, int rate,
                           std::int64_t firstFrameSamples)
    : codec_(parameters.codec_id), timeBase_(timeBase), rate_(rate), firstFrameSamples_(firstFrameSamples)
{
    if (codec_ == AV_CODEC_ID_VORBIS) {
        parser_.reset(av_vorbis_parse_init(parameters.extradata, parameters.extradata_size));
    }
}

std::int64_t PacketFrames::operator()(const AVPacket& packet)
{
    if (codec_ == AV_CODEC_ID_OPUS) {
        return opusPacketFrames(packet, rate_);
    }
    if (parser_) {
        // The parser remembers the previous packet's block size, so packets have to come in stream
        // order.
        const int frames = av_vorbis_parse_frame(parser_.get(), packet.data, packet.size);
        return frames < 0 ? -1 : frames;
    }
    if (hasFixedFrames(codec_) && firstFrameSamples_ > 0 && packet.size > 0) {
        return firstFrameSamples_;
    }
    std::int64_t scaled = 0;
    // Only an exact result counts. At 48 kHz with a 1/1000 base, a duration of 20 gives 960000 /
    // 1000 = 960; at 44.1 kHz, 23 leaves a remainder and gives -1.
    if (packet.duration <= 0 || timeBase_.den <= 0 ||
        __builtin_mul_overflow(packet.duration, static_cast<std::int64_t>(timeBase_.num) * rate_, &scaled) ||
        scaled % timeBase_.den != 0) {
        return -1;
    }
    return scaled / timeBase_.den;
}

} // namespace hollisk::audio
