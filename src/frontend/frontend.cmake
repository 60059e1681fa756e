# What the scheduler starts: arguments, discovery, the job's directories and
# the order of its steps. main.cpp is the program's alone.
add_library(vellumix_frontend STATIC
  ${CMAKE_CURRENT_LIST_DIR}/discovery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_directories.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_driver.cpp)
target_link_libraries(vellumix_frontend PUBLIC vellumix_delivery PRIVATE vellumix_warnings)
