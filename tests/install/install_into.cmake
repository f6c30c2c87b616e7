# Installs the build tree into a fresh prefix, so that the tests of the
# install tree see exactly what `cmake --install` puts there and nothing left
# from an earlier run.
#
#     cmake -DBUILD_DIR=... -DPREFIX=... -P install_into.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install into ${PREFIX} failed: ${result}")
endif()
