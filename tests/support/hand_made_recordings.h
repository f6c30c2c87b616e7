#pragma once

#include <string>

namespace hollisk::testing {

// Recordings in formats no encoder on this system writes, made byte by byte
// for the tests and the fuzzer's seeds.

// An AMR-NB file of `frames` 12.2 kbit/s frames with arbitrary bits: the
// decoder turns any bits into sound, and no AMR encoder ships with Debian's
// FFmpeg.
void WriteAmrNb(const std::string& path, int frames);

// A DSS file of `blocks` 512-byte blocks after its header, in SP mode (the
// standard mode, 11025 Hz) or LP mode (G.723.1 at 6.3 kbit/s, 8000 Hz),
// its frames of arbitrary bits, as no DSS encoder ships with Debian.
enum class DssMode { StandardPlay, LongPlay };
void WriteDss(const std::string& path, DssMode mode, int blocks);

} // namespace hollisk::testing
