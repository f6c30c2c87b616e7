#pragma once

#include "platform/audio/readers/packet_source.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace hollisk::audio {

// The frames of a DSS dictation file as packets for FFmpeg's decoders: SP
// mode (DSS SP, 11025 Hz) or LP mode (G.723.1, 8000 Hz).
//
// A DSS file is a header of 512-byte blocks, then blocks of 512 bytes, each
// a 6-byte header and 506 bytes of frames that run on from block to block.
// The packets are those FFmpeg's DSS demuxer gives reading from the start
// (an SP frame's 41 bytes rearranged as its decoder takes them), and a
// seek finds its frame from where the frames lie: SP frames have one size,
// so their places follow from their number; LP frames have four sizes, so
// one pass at opening notes where every 64th starts. FFmpeg's own seek in
// these files lands on frames without timestamps, or out of step (SP).
//
// Returns nothing for a file that is not DSS, or whose LP frames are not
// counted by `deadline` (FFmpeg's demuxer, bounded by the same deadline,
// then says it took too long to open). Throws ReaderRefusal for a DSS in
// another mode, which no decoder here takes.
std::unique_ptr<PacketSource> openDssStream(int fd, std::int64_t fileSize,
                                            std::chrono::steady_clock::time_point deadline);

} // namespace hollisk::audio
