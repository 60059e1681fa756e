# The job's document as the scheduler sends it: spool file, job number,
# title and page comments.
add_library(vellumix_intake STATIC
  ${CMAKE_CURRENT_LIST_DIR}/intake.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_number.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_comments.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spool_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/title_sanitizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/title_selection.cpp)
target_link_libraries(vellumix_intake PUBLIC vellumix_config PRIVATE vellumix_warnings)
