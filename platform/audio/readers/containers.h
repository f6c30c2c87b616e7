#pragma once

#include <span>
#include <string_view>

namespace hollisk::audio {

// How the FFmpeg reader takes the packets of a container beside FFmpeg's
// demuxer for it.
enum class ContainerFamily {
    Other, // FFmpeg's demuxer alone
    Mp4, // its index says the exact length, and its absence why the file does not open;
         // a plain audio track is read from the index by a reader of our own
    Dss, // our own reader finds its frames
};

// One kind of recording the program opens: as the open dialog, the desktop
// entry and the media-player interface name it, and what its reader needs
// to know of it. The reading does not go by the name: libsndfile recognises
// a file by its contents, whatever its name ends in, and FFmpeg reads what
// libsndfile does not, taking only the containers its demuxers find here.
// A new format is one row of this table.
struct RecordingFormat {
    std::string_view name; // "WAV Files"
    std::span<const std::string_view> patterns; // "*.wav"
    std::span<const std::string_view> mimeTypes; // registered in shared-mime-info; may be empty
    // FFmpeg's names for the demuxers that find it, where FFmpeg reads it
    // (WAV: for the encodings libsndfile cannot decode); none where
    // libsndfile alone does.
    std::span<const std::string_view> demuxers = {};
    // No header of its own: its rate and channels are read from its first frames.
    bool headerless = false;
    ContainerFamily family = ContainerFamily::Other;
};

// WAV first, as the dialog selects it; then the others libsndfile reads,
// then those FFmpeg reads.
std::span<const RecordingFormat> recordingFormats();

// The format whose demuxers include FFmpeg's `demuxer`; null for a
// container this program does not hand to FFmpeg.
const RecordingFormat* formatOfDemuxer(std::string_view demuxer);

} // namespace hollisk::audio
