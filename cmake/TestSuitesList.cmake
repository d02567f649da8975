# Runs inside ctest (see TestSuites.cmake): lists the suites of CORVEL_SUITES_PROGRAM and adds one
# test for each suite that holds an enabled test.
if(NOT EXISTS "${CORVEL_SUITES_PROGRAM}")
  add_test("${CORVEL_SUITES_PROGRAM}_NOT_BUILT" "${CORVEL_SUITES_PROGRAM}")
  return()
endif()
execute_process(COMMAND "${CORVEL_SUITES_PROGRAM}" --gtest_list_tests
  OUTPUT_VARIABLE _listing RESULT_VARIABLE _status TIMEOUT 60)
if(NOT _status EQUAL 0)
  # A program that cannot even list its tests fails as one test, with its own output.
  add_test("${CORVEL_SUITES_PROGRAM}_LIST_TESTS" "${CORVEL_SUITES_PROGRAM}" --gtest_list_tests)
  return()
endif()

string(REPLACE ";" "\\;" _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")
set(_suite "")
set(_suites "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(_suite "${CMAKE_MATCH_1}")
  elseif(_line MATCHES "^  ([^ ]+)" AND _suite AND NOT _suite MATCHES "(^|/)DISABLED_")
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
      list(APPEND _suites "${_suite}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES _suites)

foreach(_suite IN LISTS _suites)
  add_test("${_suite}.*" "${CORVEL_SUITES_PROGRAM}" "--gtest_filter=${_suite}.*")
  set_tests_properties("${_suite}.*" PROPERTIES
    WORKING_DIRECTORY "${CORVEL_SUITES_WORKING_DIRECTORY}"
    # A filter that selects nothing must not pass silently.
    FAIL_REGULAR_EXPRESSION "\\[==========\\] 0 tests from")
  if(CORVEL_SUITES_SERIAL)
    set_tests_properties("${_suite}.*" PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
