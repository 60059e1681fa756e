# Unit tests of the backend's per-process runtime.
list(APPEND VELLUMIX_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/job_log_test.cpp)
