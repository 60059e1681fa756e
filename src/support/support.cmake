# The backend's per-process runtime: the job log, the failure reason, the
# cancellation by SIGTERM and the streams it wakes, the scheduler's status
# channel.
add_library(vellumix_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/cancellable_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cancellation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_failure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_relay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scheduler_status.cpp)
target_link_libraries(vellumix_support PUBLIC vellumix_base Cups::Cups PRIVATE vellumix_warnings)
