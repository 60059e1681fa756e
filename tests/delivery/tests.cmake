# Out of memory at every allocation of a job: a program of its own, since it
# replaces the global operator new.
add_executable(vellumix_out_of_memory_tests ${CMAKE_CURRENT_LIST_DIR}/out_of_memory_job.cpp)
target_link_libraries(vellumix_out_of_memory_tests PRIVATE vellumix_test_common GTest::gtest_main)
gtest_discover_tests(vellumix_out_of_memory_tests DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS unit TIMEOUT 300)

# The environment refusing TMPDIR and a fork that fails: a program of its
# own, since it replaces putenv and fork.
add_executable(vellumix_system_failure_tests ${CMAKE_CURRENT_LIST_DIR}/system_failure_job.cpp)
target_link_libraries(vellumix_system_failure_tests PRIVATE vellumix_test_common GTest::gtest_main ${CMAKE_DL_LIBS})
gtest_discover_tests(vellumix_system_failure_tests DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS unit TIMEOUT 120)

# A job's temporary directory whose random name is taken: a program of its
# own, since it replaces getrandom.
add_executable(vellumix_temp_dir_collision_tests ${CMAKE_CURRENT_LIST_DIR}/temp_dir_name_collision.cpp)
target_link_libraries(vellumix_temp_dir_collision_tests PRIVATE vellumix_test_common GTest::gtest_main)
gtest_discover_tests(vellumix_temp_dir_collision_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
