#pragma once

#include "platform/audio/readers/recording_reader.h"

#include <chrono>
#include <cstdint>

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
// Opening is bounded: FFmpeg probes at most 1 MiB and 2 s, the packet
// survey takes at most 30 s, every read of the file keeps those deadlines,
// no allocation of its own is larger than 64 MiB, and the header's rate,
// channels and length are checked before anything is sized from them. A
// file whose first half second cannot be read after all that is refused.
//
// A packet that cannot be decoded, or that the source skips, is played as
// silence of its own length where the stream's timestamps say that length.
enum class Mp4Reading { OwnIndex, FfmpegDemuxer };

// How the reader is opened: the program's way by default; the tests and
// benchmarks change the MP4 reading and the deadlines, and count the work.
struct FfmpegReading {
    Mp4Reading mp4 = Mp4Reading::OwnIndex;
    // What probing and opening may take, and then the packet survey, which
    // reads the whole file where no index gives the length.
    std::chrono::milliseconds openLimit{2000};
    std::chrono::milliseconds scanLimit{30000};
    // Where not null, counts the packets handed to the decoder as it reads.
    std::uint64_t* packetsDecoded = nullptr;
};

ReaderAnswer openWithFfmpeg(const OfferedFile& file, const FfmpegReading& reading);
ReaderAnswer openWithFfmpeg(const OfferedFile& file, Mp4Reading mp4Reading);
ReaderAnswer openWithFfmpeg(const OfferedFile& file);

} // namespace hollisk::audio
