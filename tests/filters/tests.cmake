# Documents of every kind through a real CUPS scheduler with the machine's
# filters and MIME tables (root only; the tests skip and say why otherwise).
# The scheduler helper is the scheduler tests' own.
add_executable(vellumix_filter_chain_tests
  ${CMAKE_CURRENT_LIST_DIR}/filter_chain_test.cpp)
target_link_libraries(vellumix_filter_chain_tests PRIVATE vellumix_scheduler_test_support GTest::gtest_main)
add_dependencies(vellumix_filter_chain_tests vellumix-testroot)
gtest_discover_tests(vellumix_filter_chain_tests DISCOVERY_TIMEOUT 60
  PROPERTIES RESOURCE_LOCK vellumix_testroot LABELS scheduler TIMEOUT 300)
