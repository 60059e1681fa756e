# Unit tests of the interfaces between the application and the backend:
# each written and read back by the one definition both programs use.
list(APPEND VELLUMIX_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/job_invocation_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/published_report_test.cpp)
