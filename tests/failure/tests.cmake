# A job that makes no PDF, through a real CUPS scheduler started on a socket
# of its own (root only; the test skips and says why otherwise).
vellumix_add_scheduler_test(vellumix_failure_report_tests ${CMAKE_CURRENT_LIST_DIR}/failed_job_test.cpp)
