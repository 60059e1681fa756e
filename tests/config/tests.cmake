# Unit tests of the backend's configuration.
list(APPEND VELLUMIX_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/config_sources_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/option_table_test.cpp)
