/*
 * Builds the codec parameters of an audio stream from plain values, throwing std::bad_alloc where
 * FFmpeg cannot allocate.
 */
#include "platform/audio/readers/packet_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <cstring>
#include <new>

namespace hollisk::audio {

CodecParameters AudioCodecParameters(AVCodecID codec, int rate, int channels,
                                     const std::vector<std::uint8_t>& extradata)
{
    CodecParameters parameters(avcodec_parameters_alloc());
    if (!parameters) {
        throw std::bad_alloc();
    }
    parameters->codec_type = AVMEDIA_TYPE_AUDIO;
    parameters->codec_id = codec;
    parameters->sample_rate = rate;
    av_channel_layout_default(&parameters->ch_layout, channels);
    if (!extradata.empty()) {
        // From FFmpeg's allocator, because avcodec_parameters_free releases it. The zeroed padding
        // is there for FFmpeg's bitstream readers, which may read past the data.
        parameters->extradata = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (parameters->extradata == nullptr) {
            throw std::bad_alloc();
        }
        std::memcpy(parameters->extradata, extradata.data(), extradata.size());
        // Without the padding: 5 configuration bytes give 5 here, though more are allocated.
        parameters->extradata_size = static_cast<int>(extradata.size());
    }
    return parameters;
}

} // namespace hollisk::audio
