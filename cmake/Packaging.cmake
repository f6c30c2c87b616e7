# Where `cmake --install` puts things (any prefix, the GNU layout) and how
# `cpack -G DEB` wraps them into a Debian package.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME hollisk)
set(CPACK_PACKAGE_VENDOR "The Hollisk developers")
set(CPACK_PACKAGE_CONTACT "The Hollisk developers <developers@hollisk.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player for transcribing recorded speech by ear")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Hollisk Transcription Tool plays one recording as a chain of short\n"
  "segments: each segment is played a few times in a row, then the next\n"
  "one starts a little further on, until the end of the recording.\n"
  "Meanwhile the transcript is typed in another window. Loop length,\n"
  "repetitions and step can all change while it plays, and segments follow\n"
  "one another with no gap and no click.\n"
  "\n"
  "It opens WAV, RF64, Wave64, FLAC, Ogg Vorbis, Opus, MP3, AIFF and CAF\n"
  "recordings.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PACKAGE_NAME hollisk)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are read from the shared libraries the program links,
# by dpkg-shlibdeps, so they cannot go stale.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not linked, but looked for at run time: the fonts the windows' design
# fonts are drawn in, and Qt's platform for a Wayland session.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, qt6-wayland")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Applies the foot pedals' udev rules to a pedal plugged in before the install.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/data/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
