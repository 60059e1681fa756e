# A job that makes no PDF, through a real CUPS scheduler started on a socket
# of its own (root only; the test skips and says why otherwise).
add_executable(vellumix_failure_report_tests
  ${CMAKE_CURRENT_LIST_DIR}/failed_job_test.cpp)
target_link_libraries(vellumix_failure_report_tests PRIVATE vellumix_scheduler_test_support GTest::gtest_main)
add_dependencies(vellumix_failure_report_tests vellumix-testroot)
gtest_discover_tests(vellumix_failure_report_tests DISCOVERY_TIMEOUT 60
  PROPERTIES RESOURCE_LOCK vellumix_testroot LABELS scheduler TIMEOUT 300)
