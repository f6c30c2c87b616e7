#pragma once

#include "platform/audio/readers/packet_source.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace hollisk::audio {

// The audio track of an MP4 file (M4A, MP4, MOV, 3GP) as packets, read
// from the file's index without holding it. FFmpeg's own MP4 demuxer reads
// every track's whole sample table at opening and keeps an entry for each
// packet, video included: for a meeting of hours, tens of megabytes and
// tens of milliseconds before the first sound. This reads the few boxes
// that say how the samples are laid out and finds each packet from them as
// it is wanted.
//
// Only the plain case is taken: one audio track, not fragmented, one sample
// description of AAC, ALAC or AMR, every sample a sync sample, and at most
// one edit, which may skip the encoder's priming. For anything else, and
// for any table that does not add up, it returns nothing and FFmpeg's
// demuxer reads the file, as it reads every other container.
//
// The first packet carries the priming to skip as FFmpeg's side data, as
// FFmpeg's demuxer gives it, so that a decoder reports it the same way.
//
// Opening reads the sizes and chunk offsets once; where that is not done
// by `deadline`, it gives up, and FFmpeg's demuxer, bounded by the same
// deadline, says the file took too long to open.
std::unique_ptr<PacketSource> openMp4AudioTrack(int fd, std::int64_t fileSize,
                                                std::chrono::steady_clock::time_point deadline);

} // namespace hollisk::audio
