# One ctest test per GoogleTest suite: "Suite.*" runs every test of the suite in one process. Every
# test case in a process of its own made process start-up (sanitizer runtime, loader, leak check)
# the larger part of the test run; a suite is still small enough to tell at once what failed.
# Suites are listed from the built program when ctest starts, so a new suite needs no reconfigure.

set(_corvel_suites_script "${CMAKE_CURRENT_LIST_DIR}/TestSuitesList.cmake")

# SERIAL: the program's suites run alone, never beside other tests (timing tests).
function(corvel_add_test_suites target)
  cmake_parse_arguments(ARG "SERIAL" "" "" ${ARGN})
  set(_include "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${_include}" CONTENT "set(CORVEL_SUITES_PROGRAM \"$<TARGET_FILE:${target}>\")
set(CORVEL_SUITES_SERIAL ${ARG_SERIAL})
set(CORVEL_SUITES_WORKING_DIRECTORY \"${CMAKE_CURRENT_BINARY_DIR}\")
include(\"${_corvel_suites_script}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include}")
endfunction()
