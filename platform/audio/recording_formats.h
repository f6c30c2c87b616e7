#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace hollisk::audio {

// One kind of recording the program opens, as the open dialog, the desktop
// entry and the media-player interface name it. The reading itself does not
// go by this list: libsndfile recognises a file by its contents, whatever its
// name ends in, and FFmpeg reads what libsndfile does not.
struct RecordingFormat {
    std::string_view name; // "WAV Files"
    std::span<const std::string_view> patterns; // "*.wav"
    std::span<const std::string_view> mimeTypes; // registered in shared-mime-info; may be empty
};

// WAV first, as the dialog selects it; then the others libsndfile reads,
// then those FFmpeg reads.
std::span<const RecordingFormat> recordingFormats();

// Every MIME type of those formats once, in the order the formats list them.
std::vector<std::string_view> recordingMimeTypes();

// Every file name pattern of those formats, in their order.
std::vector<std::string_view> recordingPatterns();

} // namespace hollisk::audio
