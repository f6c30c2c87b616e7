/*
 * Keeps the fixed table of recording formats, each with its display name, file patterns and MIME
 * types, and for some the FFmpeg demuxers that read it. Callers either walk the whole table
 * through recordingFormats() or look up one row by demuxer name with formatOfDemuxer(). The data
 * is constant and lives as long as the program, so the span and pointers handed out stay valid and
 * nobody frees them.
 */
#include "platform/audio/readers/containers.h"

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
// The containers FFmpeg reads.
constexpr std::array wavDemuxers{"wav"sv};
// One name, not six: FFmpeg calls this demuxer by the whole comma-separated string. The lookup
// compares complete names, so splitting it would stop it from matching; the same holds for
// "matroska,webm" below.
constexpr std::array mp4Demuxers{"mov,mp4,m4a,3gp,3g2,mj2"sv};
constexpr std::array matroskaDemuxers{"matroska,webm"sv};
constexpr std::array asfDemuxers{"asf"sv};
// Several demuxers can lead to one row; a match with any of them is enough.
constexpr std::array amrDemuxers{"amr"sv, "amrnb"sv, "amrwb"sv};
constexpr std::array dssDemuxers{"dss"sv};
constexpr std::array ac3Demuxers{"ac3"sv, "eac3"sv};
constexpr std::array aacDemuxers{"aac"sv};
constexpr std::array mp4Patterns{"*.m4a"sv, "*.mp4"sv, "*.m4b"sv, "*.m4v"sv};
constexpr std::array mp4Types{"audio/mp4"sv, "audio/x-m4a"sv, "video/mp4"sv, "audio/x-m4b"sv, "video/x-m4v"sv};
constexpr std::array movPatterns{"*.mov"sv, "*.qt"sv};
constexpr std::array movTypes{"video/quicktime"sv};
constexpr std::array threeGpPatterns{"*.3gp"sv, "*.3gpp"sv, "*.3g2"sv};
constexpr std::array threeGpTypes{"audio/3gpp"sv, "video/3gpp"sv, "audio/3gpp2"sv, "video/3gpp2"sv};
constexpr std::array webmPatterns{"*.webm"sv};
constexpr std::array webmTypes{"audio/webm"sv, "video/webm"sv};
constexpr std::array matroskaPatterns{"*.mka"sv, "*.mkv"sv};
constexpr std::array matroskaTypes{"audio/x-matroska"sv, "video/x-matroska"sv};
constexpr std::array asfPatterns{"*.wma"sv, "*.wmv"sv, "*.asf"sv};
constexpr std::array asfTypes{"audio/x-ms-wma"sv, "video/x-ms-asf"sv, "video/x-ms-wmv"sv};
constexpr std::array amrPatterns{"*.amr"sv, "*.awb"sv};
constexpr std::array amrTypes{"audio/amr"sv, "audio/amr-wb"sv};
// DSS has no registered MIME type.
constexpr std::array dssPatterns{"*.dss"sv};
constexpr std::array ac3Patterns{"*.ac3"sv};
constexpr std::array ac3Types{"audio/ac3"sv};
constexpr std::array aacPatterns{"*.aac"sv, "*.adts"sv};
constexpr std::array aacTypes{"audio/aac"sv};

// Order matters where rows share a demuxer, as the lookup returns the first. The MP4 row stands
// before QuickTime and 3GP, and WebM before Matroska. Rows without demuxers, such as FLAC, are
// listed but never found by demuxer name. Rows that stop early leave the remaining fields at their
// defaults.
constexpr std::array formats{
    RecordingFormat{"WAV Files"sv, wavPatterns, wavTypes, wavDemuxers},
    RecordingFormat{"RF64 and Wave64 Files"sv, rf64Patterns, {}},
    RecordingFormat{"FLAC Files"sv, flacPatterns, flacTypes},
    RecordingFormat{"Ogg Vorbis and Opus Files"sv, oggPatterns, oggTypes},
    RecordingFormat{"MP3 Files"sv, mp3Patterns, mp3Types},
    RecordingFormat{"AIFF Files"sv, aiffPatterns, aiffTypes},
    RecordingFormat{"CAF Files"sv, cafPatterns, cafTypes},
    RecordingFormat{"MP4 and M4A Files"sv, mp4Patterns, mp4Types, mp4Demuxers, false, ContainerFamily::Mp4},
    RecordingFormat{"QuickTime Files"sv, movPatterns, movTypes, mp4Demuxers, false, ContainerFamily::Mp4},
    RecordingFormat{"3GP Files"sv, threeGpPatterns, threeGpTypes, mp4Demuxers, false, ContainerFamily::Mp4},
    RecordingFormat{"WebM Files"sv, webmPatterns, webmTypes, matroskaDemuxers},
    RecordingFormat{"Matroska Files"sv, matroskaPatterns, matroskaTypes, matroskaDemuxers},
    RecordingFormat{"Windows Media Files"sv, asfPatterns, asfTypes, asfDemuxers},
    RecordingFormat{"AMR Files"sv, amrPatterns, amrTypes, amrDemuxers, true},
    RecordingFormat{"DSS Files"sv, dssPatterns, {}, dssDemuxers, true, ContainerFamily::Dss},
    RecordingFormat{"AC-3 Files"sv, ac3Patterns, ac3Types, ac3Demuxers, true},
    RecordingFormat{"AAC Files"sv, aacPatterns, aacTypes, aacDemuxers, true},
};

} // namespace

std::span<const RecordingFormat> recordingFormats() { return formats; }

// Finds the first row that lists exactly this name, or returns null. "eac3" gives the AC-3 row; a
// .mov file's demuxer gives "MP4 and M4A Files", so the result tells the container family but not
// which of the sharing formats the file's name suggests.
const RecordingFormat* formatOfDemuxer(std::string_view demuxer)
{
    const auto found = std::find_if(formats.begin(), formats.end(), [demuxer](const RecordingFormat& format) {
        return std::find(format.demuxers.begin(), format.demuxers.end(), demuxer) != format.demuxers.end();
    });
    // Points into the table itself, not at a copy, so the row outlives the call.
    return found == formats.end() ? nullptr : &*found;
}

} // namespace hollisk::audio
