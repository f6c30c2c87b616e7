#pragma once

#include <sndfile.h>

namespace hollisk::audio {

// Opens libsndfile on the descriptor from its start; nullptr where it refuses
// (sf_error(nullptr) says why). The descriptor stays open either way.
SNDFILE* openFromStart(int fd, SF_INFO& header) noexcept;

} // namespace hollisk::audio
