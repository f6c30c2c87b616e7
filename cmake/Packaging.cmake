# Where `cmake --install` puts things (any prefix, the GNU layout) and how
# `cpack -G DEB` wraps them into a Debian package.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME hollisk)
set(CPACK_PACKAGE_VENDOR "The Hollisk developers")
set(CPACK_PACKAGE_CONTACT "The Hollisk developers <developers@hollisk.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player for transcribing recorded speech by ear")

# The formats it opens, as the program's own table names them ("WAV Files",
# "MP4 and M4A Files", ...), so that the description cannot fall behind it.
file(GLOB_RECURSE formats_source ${PROJECT_SOURCE_DIR}/platform/audio/readers/containers.cpp)
set(format_lines)
if(formats_source)
  file(STRINGS "${formats_source}" format_lines REGEX "RecordingFormat{\"[^\"]+ Files\"sv")
endif()
set(format_names)
foreach(line IN LISTS format_lines)
  string(REGEX REPLACE ".*RecordingFormat{\"([^\"]+) Files\"sv.*" "\\1" name "${line}")
  list(APPEND format_names "${name}")
endforeach()
list(LENGTH format_names format_count)
if(format_count LESS 2)
  message(FATAL_ERROR "No table of formats found in platform/audio/readers/containers.cpp for the package's description")
endif()
list(POP_BACK format_names last_format)
list(JOIN format_names ", " formats_text)
string(APPEND formats_text " and ${last_format}")

# Debian wants the description's lines under 80 columns; CPack copies them
# as they are.
function(hollisk_wrap text width out)
  string(REPLACE " " ";" words "${text}")
  set(wrapped "")
  set(line "")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(line STREQUAL "")
      set(line "${word}")
    elseif(length GREATER width)
      string(APPEND wrapped "${line}\n")
      set(line "${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  set(${out} "${wrapped}${line}" PARENT_SCOPE)
endfunction()
hollisk_wrap("It opens ${formats_text} recordings (the sound of a video \
too), known by their contents and read with libsndfile or FFmpeg." 72 formats_paragraph)

string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Hollisk Transcription Tool plays one recording as a chain of short\n"
  "segments: each segment is played a few times in a row, then the next\n"
  "one starts a little further on, until the end of the recording.\n"
  "Meanwhile the transcript is typed in another window. Loop length,\n"
  "repetitions and step can all change while it plays, and segments follow\n"
  "one another with no gap and no click.\n"
  "\n"
  "${formats_paragraph}")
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
# Opened at run time, not linked, so that a player that never drafts starts
# none of its threads: the speech draft's arithmetic library.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libopenblas0")
# Not linked, but looked for at run time: the fonts the windows' design
# fonts are drawn in, and Qt's platform for a Wayland session. Qt's X11
# platform needs nothing more: on Debian 12 it comes with libqt6gui6 itself
# (qt6-qpa-plugins holds only the VNC one), and an install with
# --no-install-recommends opens its window.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, qt6-wayland")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Applies the foot pedals' udev rules to a pedal plugged in before the install.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/data/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
