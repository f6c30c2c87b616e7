#pragma once

// Where the program serves the desktop's media-player interface (MPRIS 2.2)
// on the session bus, for the service and for the remote command line.
namespace hollisk::app::mpris {

inline constexpr char ServiceName[] = "org.mpris.MediaPlayer2.hollisk";
inline constexpr char ObjectPath[] = "/org/mpris/MediaPlayer2";
inline constexpr char RootInterface[] = "org.mpris.MediaPlayer2";
inline constexpr char PlayerInterface[] = "org.mpris.MediaPlayer2.Player";

} // namespace hollisk::app::mpris
