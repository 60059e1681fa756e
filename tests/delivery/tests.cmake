# Unit tests of delivery.
list(APPEND VELLUMIX_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/account_directory_path_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/delivery_target_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/directory_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gscall_template_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_budget_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_leftovers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_temp_dir_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/out_template_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_directory_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_options_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_step_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/private_output_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_quote_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/whole_pdf_test.cpp)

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
