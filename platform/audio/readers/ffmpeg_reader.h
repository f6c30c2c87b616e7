#pragma once

#include "platform/audio/readers/recording_reader.h"

namespace hollisk::audio {

// Reads the containers the table of containers (containers.h) hands to
// FFmpeg: MP4 and its kin (M4A, MOV, 3GP), Matroska and WebM, ASF (WMA),
// AMR, DSS, AC-3, ADTS AAC, and WAV for the encodings libsndfile cannot
// decode. Its default audio stream plays; video is never decoded.
//
// Answers with no reader where FFmpeg finds none of those containers in the
// file; throws ReaderRefusal where it finds one but cannot play it. Takes
// the descriptor only when it answers with a reader.
//
// An MP4 file's audio track is read from the file's index by a reader of
// our own where the track is plain (`OwnIndex`), which opens a recording of
// hours at once; `FfmpegDemuxer` leaves every MP4 to FFmpeg's demuxer, for
// a comparison of the two.
//
// Opening is bounded: FFmpeg probes at most 1 MiB and 2 s, no allocation of
// its own is larger than 64 MiB, and the header's rate, channels and length
// are checked before anything is sized from them.
enum class Mp4Reading { OwnIndex, FfmpegDemuxer };
ReaderAnswer openWithFfmpeg(const OfferedFile& file, Mp4Reading mp4Reading);
ReaderAnswer openWithFfmpeg(const OfferedFile& file);

} // namespace hollisk::audio
