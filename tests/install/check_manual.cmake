# Renders the installed manual page as man would show it, with every groff
# warning on, and reads its NAME line as the whatis database does. Any
# warning fails, and so does a footer that names another version.
#
#     cmake -DMAN=... -DLEXGROG=... -DPAGE=... -DVERSION=... -P check_manual.cmake
set(ENV{MANWIDTH} 80)
execute_process(COMMAND "${MAN}" --warnings=w --local-file "${PAGE}"
  RESULT_VARIABLE result OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "man ${PAGE} (exit ${result}):\n${warnings}")
endif()
if(NOT page MATCHES "\nhollisk ${VERSION} +[^\n]*HOLLISK\\(1\\)\n*$")
  message(FATAL_ERROR "${PAGE} does not end with the footer of hollisk ${VERSION}:\n${page}")
endif()
foreach(section NAME SYNOPSIS DESCRIPTION OPTIONS FORMATS "EXIT STATUS" ENVIRONMENT "SEE ALSO")
  string(FIND "${page}" "\n${section}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE} has no ${section} section")
  endif()
endforeach()
execute_process(COMMAND "${LEXGROG}" "${PAGE}"
  RESULT_VARIABLE result OUTPUT_VARIABLE whatis ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "" OR NOT whatis MATCHES "\"hollisk - [^\"]+\"")
  message(FATAL_ERROR "lexgrog ${PAGE} (exit ${result}): ${whatis}${warnings}")
endif()
