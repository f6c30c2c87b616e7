/*
 * Builds a refusal from the user's reason, adding FFmpeg's own text for the error code unless that
 * code is 0.
 */
#include "platform/audio/readers/ffmpeg_refusal.h"

extern "C" {
#include <libavutil/error.h>
}

#include <array>

namespace hollisk::audio {

ReaderRefusal ffmpegRefusal(const std::string& reason, int error)
{
    if (error == 0) {
        return ReaderRefusal(reason);
    }
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(error, text.data(), text.size());
    return ReaderRefusal(reasonWithDetail(reason, "FFmpeg", text.data()));
}

} // namespace hollisk::audio
