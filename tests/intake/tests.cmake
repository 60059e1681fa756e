# Unit tests of the job's intake.
list(APPEND VELLUMIX_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/intake_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_number_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_reader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan_reference_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/title_sanitizer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/title_selection_test.cpp)

# A file system whose writev and close (spool file) and fsync (PDF) fail: a program of its own,
# linked with --wrap so that the backend's calls in it reach the test's
# stand-ins (no LD_PRELOAD, which the sanitized build cannot load).
add_executable(vellumix_spool_fault_tests ${CMAKE_CURRENT_LIST_DIR}/spool_fault_job.cpp)
target_link_libraries(vellumix_spool_fault_tests PRIVATE vellumix_test_common GTest::gtest_main)
target_link_options(vellumix_spool_fault_tests PRIVATE LINKER:--wrap=writev LINKER:--wrap=close LINKER:--wrap=fsync)
gtest_discover_tests(vellumix_spool_fault_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit TIMEOUT 120)
