#pragma once

#include "platform/audio/readers/containers.h"

#include <string_view>
#include <vector>

namespace hollisk::audio {

// Every MIME type of the formats recordingFormats() lists once, in the order
// the formats list them.
std::vector<std::string_view> recordingMimeTypes();

// Every file name pattern of those formats, in their order.
std::vector<std::string_view> recordingPatterns();

} // namespace hollisk::audio
