# The program's one version: project(VERSION) in the top CMakeLists.txt.
# The package and the manual page carry it as it stands (1.0); the windows
# and --version show the minor number in two digits (Version 1.00), as the
# About window was designed.
if(PROJECT_VERSION_MINOR GREATER 99)
  message(FATAL_ERROR "The minor version ${PROJECT_VERSION_MINOR} does not fit the two digits the window shows")
endif()
string(LENGTH "${PROJECT_VERSION_MINOR}" minor_digits)
if(minor_digits EQUAL 1)
  set(HOLLISK_SHOWN_VERSION "${PROJECT_VERSION_MAJOR}.0${PROJECT_VERSION_MINOR}")
else()
  set(HOLLISK_SHOWN_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/hollisk_version.h.in ${PROJECT_BINARY_DIR}/generated/hollisk_version.h @ONLY)
add_library(hollisk_version INTERFACE)
target_include_directories(hollisk_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
