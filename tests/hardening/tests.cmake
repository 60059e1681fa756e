# Cancelled jobs and many jobs at once through a real CUPS scheduler that
# each test starts on a socket of its own (root only; the tests skip and
# say why otherwise). The scheduler and account helpers are the scheduler
# tests' own.
add_executable(vellumix_hardening_tests
  ${CMAKE_CURRENT_LIST_DIR}/scheduler_hardening_test.cpp)
target_link_libraries(vellumix_hardening_tests PRIVATE vellumix_scheduler_test_support GTest::gtest_main)
add_dependencies(vellumix_hardening_tests vellumix-testroot)
gtest_discover_tests(vellumix_hardening_tests DISCOVERY_TIMEOUT 60
  PROPERTIES RESOURCE_LOCK vellumix_testroot LABELS scheduler TIMEOUT 300)
