# Unit tests of the backend's entry.
list(APPEND VELLUMIX_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/entry_test.cpp)
