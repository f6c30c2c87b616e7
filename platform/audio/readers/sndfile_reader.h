#pragma once

#include "platform/audio/readers/recording_reader.h"

namespace hollisk::audio {

// Reads what libsndfile knows by its contents: WAV, RF64, W64, FLAC, Ogg
// Vorbis and Opus, MP3, AIFF, CAF and the rest of its formats. Lossless
// formats are seeked by libsndfile, lossy ones decoded forward from a little
// before the frame, and those it cannot seek in decoded in sequence, keeping
// up to the offered file's `decodedCacheBytes` of them. A file cut short
// after its header plays as far as it reads, with a notice that says so.
// Answers with no reader, and libsndfile's reason, for a file whose format
// or encoding it does not know.
ReaderAnswer openWithSndfile(const OfferedFile& file);

} // namespace hollisk::audio
