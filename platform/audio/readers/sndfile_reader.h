#pragma once

#include "platform/audio/output/audio_output.h"
#include "platform/audio/readers/recording_reader.h"
#include "platform/audio/unique_fd.h"

#include <sndfile.h>

#include <cstddef>
#include <memory>

namespace hollisk::audio {

// Opens libsndfile on the descriptor from its start; nullptr where it refuses
// (sf_error(nullptr) says why). The descriptor stays open either way.
SNDFILE* openFromStart(int fd, SF_INFO& header) noexcept;

// The type the reader below hands the file's samples out in without loss.
SampleFormat sndfileSampleFormat(const SF_INFO& header);

// Reads what libsndfile opened: lossless formats are seeked by libsndfile,
// lossy ones decoded forward from a little before the frame, and those it
// cannot seek in decoded in sequence, keeping up to `cacheBytes` of them.
// Takes over `file` and closes it.
std::unique_ptr<RecordingReader> makeSndfileReader(UniqueFd fd, SNDFILE* file, const SF_INFO& header,
                                                   std::size_t cacheBytes);

} // namespace hollisk::audio
