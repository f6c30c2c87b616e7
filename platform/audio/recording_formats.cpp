/*
 * Flattens the formats that recordingFormats() lists into two plain lists, built anew at each
 * call.
 */
#include "platform/audio/recording_formats.h"

#include <algorithm>

namespace hollisk::audio {

std::vector<std::string_view> recordingMimeTypes()
{
    std::vector<std::string_view> types;
    for (const RecordingFormat& format : recordingFormats()) {
        for (const std::string_view type : format.mimeTypes) {
            // A type shared by several formats keeps the place of its first mention; a sorted set
            // would lose that order.
            if (std::find(types.begin(), types.end(), type) == types.end())
                types.push_back(type);
        }
    }
    return types;
}

std::vector<std::string_view> recordingPatterns()
{
    std::vector<std::string_view> patterns;
    for (const RecordingFormat& format : recordingFormats())
        patterns.insert(patterns.end(), format.patterns.begin(), format.patterns.end());
    return patterns;
}

} // namespace hollisk::audio
