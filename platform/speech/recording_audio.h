#pragma once

#include "platform/speech/transcriber.h"

#include <memory>
#include <string>

namespace hollisk::speech {

// A recording read through the program's own readers, so that every format
// that plays can be drafted, from its first frame to its last, mixed down to
// one channel and resampled to 16 kHz with libsoxr as it is read: a
// recording of hours is never held whole.
//
// Throws std::runtime_error with the reader's sentence when the file cannot
// be opened.
std::unique_ptr<SpeechAudio> openRecordingAudio(const std::string& path);

} // namespace hollisk::speech
