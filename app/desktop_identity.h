#pragma once

// How the desktop knows the program: the id names its desktop entry, its
// AppStream metainfo and its icon, and pairs its windows with them.
namespace hollisk::app {

inline constexpr char ApplicationId[] = "org.hollisk.TranscriptionTool";
inline constexpr char ProductName[] = "Hollisk Transcription Tool";
// As the About window shows it.
inline constexpr char VersionText[] = "Version 1.00";

} // namespace hollisk::app
