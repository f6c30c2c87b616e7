/*
 * Gives each FFmpeg object a unique_ptr alias that shares one deleter, with an overload for each
 * type. The free functions called here take the address of a pointer and null it, so each overload
 * passes the address of its own parameter.
 */
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/vorbis_parser.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <memory>

namespace hollisk::audio {

// FFmpeg's objects, each freed with its owner by the function FFmpeg gives
// for it.
struct FfmpegFree {
    void operator()(AVFormatContext* format) const noexcept { avformat_close_input(&format); }
    void operator()(AVCodecContext* codec) const noexcept { avcodec_free_context(&codec); }
    void operator()(AVCodecParameters* parameters) const noexcept { avcodec_parameters_free(&parameters); }
    void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
    void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
    void operator()(AVVorbisParseContext* parser) const noexcept { av_vorbis_parse_free(&parser); }
    // Our own I/O context owns the buffer it was made with.
    void operator()(AVIOContext* io) const noexcept
    {
        // FFmpeg may have replaced the buffer since the context was made, so the one it holds now
        // is freed, and before the context, because avio_context_free leaves it allocated.
        if (io != nullptr) {
            av_freep(&io->buffer);
        }
        avio_context_free(&io);
    }
};

using FormatContext = std::unique_ptr<AVFormatContext, FfmpegFree>;
using CodecContext = std::unique_ptr<AVCodecContext, FfmpegFree>;
using CodecParameters = std::unique_ptr<AVCodecParameters, FfmpegFree>;
using Packet = std::unique_ptr<AVPacket, FfmpegFree>;
using Frame = std::unique_ptr<AVFrame, FfmpegFree>;
using VorbisParser = std::unique_ptr<AVVorbisParseContext, FfmpegFree>;
using IoContext = std::unique_ptr<AVIOContext, FfmpegFree>;

} // namespace hollisk::audio
