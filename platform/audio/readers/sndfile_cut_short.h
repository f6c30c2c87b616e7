#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace hollisk::audio {

// How much of a file cut short libsndfile can read, for the formats whose
// header says a length the file may no longer hold. Each reads the file
// through handles of its own on the descriptor.

// Whether an Ogg file was cut short: its last page must end where the file
// ends and carry the end-of-stream flag.
bool oggCutShort(int fd);

// The frames of a FLAC file that read, of the `claimed` its header gives.
std::int64_t readableFrames(int fd, std::int64_t claimed);

// How many bytes of MPEG audio the file holds and how many its Xing or Info
// frame (the one an encoder writes first, with the frame count libsndfile
// reports as the length) says it should: nothing where it has no such frame.
std::optional<std::pair<std::int64_t, std::int64_t>> mpegBytesHeldAndClaimed(int fd);

// The frames an MP3 cut short holds, its Xing frame's count being `claimed`
// for `bytes.second` bytes of which it holds `bytes.first`.
std::int64_t mpegFramesHeld(int fd, std::int64_t claimed, std::pair<std::int64_t, std::int64_t> bytes);

} // namespace hollisk::audio
