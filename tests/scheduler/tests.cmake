# Jobs through a real CUPS scheduler that each test starts on a socket of
# its own (root only; the tests skip and say why otherwise).
add_executable(vellumix_scheduler_tests
  ${CMAKE_CURRENT_LIST_DIR}/scheduler_test.cpp)
target_link_libraries(vellumix_scheduler_tests PRIVATE vellumix_scheduler_test_support GTest::gtest_main)
add_dependencies(vellumix_scheduler_tests vellumix-testroot)
gtest_discover_tests(vellumix_scheduler_tests DISCOVERY_TIMEOUT 60
  PROPERTIES RESOURCE_LOCK vellumix_testroot LABELS scheduler TIMEOUT 300)

# Page options (lp -P, -o number-up) through the real scheduler.
add_executable(vellumix_scheduler_page_tests
  ${CMAKE_CURRENT_LIST_DIR}/page_options_test.cpp)
target_link_libraries(vellumix_scheduler_page_tests PRIVATE vellumix_scheduler_test_support GTest::gtest_main)
add_dependencies(vellumix_scheduler_page_tests vellumix-testroot)
gtest_discover_tests(vellumix_scheduler_page_tests DISCOVERY_TIMEOUT 60
  PROPERTIES RESOURCE_LOCK vellumix_testroot LABELS scheduler TIMEOUT 300)

# Jobs through a real scheduler told to authenticate every job's user.
add_executable(vellumix_authenticated_scheduler_tests
  ${CMAKE_CURRENT_LIST_DIR}/authenticated_policy_test.cpp)
target_link_libraries(vellumix_authenticated_scheduler_tests PRIVATE vellumix_scheduler_test_support GTest::gtest_main)
add_dependencies(vellumix_authenticated_scheduler_tests vellumix-testroot)
gtest_discover_tests(vellumix_authenticated_scheduler_tests DISCOVERY_TIMEOUT 60
  PROPERTIES RESOURCE_LOCK vellumix_testroot LABELS scheduler TIMEOUT 300)
