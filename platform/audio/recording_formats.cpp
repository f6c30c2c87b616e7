#include "platform/audio/recording_formats.h"

#include <algorithm>
#include <array>

namespace hollisk::audio {
namespace {

using namespace std::string_view_literals;

constexpr std::array wavPatterns{"*.wav"sv};
constexpr std::array wavTypes{"audio/x-wav"sv, "audio/wav"sv, "audio/vnd.wave"sv};
// RF64 and Wave64 have no registered MIME type of their own.
constexpr std::array rf64Patterns{"*.rf64"sv, "*.w64"sv};
constexpr std::array flacPatterns{"*.flac"sv};
constexpr std::array flacTypes{"audio/flac"sv, "audio/x-flac"sv};
constexpr std::array oggPatterns{"*.ogg"sv, "*.oga"sv, "*.opus"sv};
constexpr std::array oggTypes{"audio/ogg"sv, "audio/x-vorbis+ogg"sv, "audio/x-opus+ogg"sv};
constexpr std::array mp3Patterns{"*.mp3"sv};
constexpr std::array mp3Types{"audio/mpeg"sv};
constexpr std::array aiffPatterns{"*.aif"sv, "*.aiff"sv, "*.aifc"sv};
constexpr std::array aiffTypes{"audio/x-aiff"sv, "audio/x-aifc"sv};
constexpr std::array cafPatterns{"*.caf"sv};
constexpr std::array cafTypes{"audio/x-caf"sv};

constexpr std::array formats{
    RecordingFormat{"WAV Files"sv, wavPatterns, wavTypes},
    RecordingFormat{"RF64 and Wave64 Files"sv, rf64Patterns, {}},
    RecordingFormat{"FLAC Files"sv, flacPatterns, flacTypes},
    RecordingFormat{"Ogg Vorbis and Opus Files"sv, oggPatterns, oggTypes},
    RecordingFormat{"MP3 Files"sv, mp3Patterns, mp3Types},
    RecordingFormat{"AIFF Files"sv, aiffPatterns, aiffTypes},
    RecordingFormat{"CAF Files"sv, cafPatterns, cafTypes},
};

} // namespace

std::span<const RecordingFormat> recordingFormats() { return formats; }

std::vector<std::string_view> recordingMimeTypes()
{
    std::vector<std::string_view> types;
    for (const RecordingFormat& format : formats) {
        for (const std::string_view type : format.mimeTypes) {
            if (std::find(types.begin(), types.end(), type) == types.end())
                types.push_back(type);
        }
    }
    return types;
}

} // namespace hollisk::audio
