#pragma once

#include "platform/audio/readers/reader_refusal.h"

#include <string>

namespace hollisk::audio {

// A refusal for the user's `reason`, with FFmpeg's wording of `error` as its
// detail where there is one (a negative AVERROR; 0: none).
ReaderRefusal ffmpegRefusal(const std::string& reason, int error = 0);

} // namespace hollisk::audio
