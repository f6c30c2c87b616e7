#pragma once

#include "hollisk_version.h"

// How the desktop knows the program: the id names its desktop entry, its
// AppStream metainfo and its icon, and pairs its windows with them.
namespace hollisk::app {

inline constexpr char ApplicationId[] = "org.hollisk.TranscriptionTool";
inline constexpr char ProductName[] = "Hollisk Transcription Tool";

} // namespace hollisk::app
