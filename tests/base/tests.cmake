# Unit tests of the foundation library.
list(APPEND VELLUMIX_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/account_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/atomic_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/child_start_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/identity_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/proc_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_group_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_tag_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_runner_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_lines_test.cpp)
