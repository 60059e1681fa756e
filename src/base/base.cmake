# The foundation both programs share: descriptors and files owned by RAII,
# directories opened without following links, accounts and the privilege
# drop, child processes and /proc. No process-wide state and no
# configuration, so that the threaded printer application links it too.
add_library(vellumix_base STATIC
  ${CMAKE_CURRENT_LIST_DIR}/account.cpp
  ${CMAKE_CURRENT_LIST_DIR}/atomic_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/child_exit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/child_start.cpp
  ${CMAKE_CURRENT_LIST_DIR}/directory_fd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/directory_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/group_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/identity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kernel_copy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/proc_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_group.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_tag.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_runner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/random_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_runner.cpp)
target_include_directories(vellumix_base PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(vellumix_base PRIVATE vellumix_warnings)
