# What the printer application and the backend say to each other, each
# interface written once with both of its ends: the job's invocation, the
# report of the published PDF, the device URI and the exit status that
# cancels a job. Free of process-wide state, so that both programs link it.
add_library(vellumix_backend_interface STATIC
  ${CMAKE_CURRENT_LIST_DIR}/job_invocation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/published_report.cpp)
target_link_libraries(vellumix_backend_interface PUBLIC vellumix_base PRIVATE vellumix_warnings)
