#pragma once

#include "platform/audio/readers/containers.h"
#include "platform/audio/readers/ffmpeg_input.h"
#include "platform/audio/readers/packet_source.h"

#include <memory>

namespace hollisk::audio {

// The audio stream's packets through one of FFmpeg's demuxers, reading
// `input`, which must outlive it.
//
// Opens the container FFmpeg found, `container` (of `format` in the table
// of containers), and picks its default audio stream; throws ReaderRefusal
// where neither can be done. Every other stream's packets, video first of
// all, are dropped by the demuxer unread.
std::unique_ptr<PacketSource> openDemuxerSource(const AVInputFormat* container, const RecordingFormat& format,
                                                FfmpegInput& input);

} // namespace hollisk::audio
