# Whole jobs run through the built backend as the scheduler runs it.
add_executable(vellumix_e2e_tests
  ${CMAKE_CURRENT_LIST_DIR}/entry_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_accounts_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_attacks_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_cancel_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_concurrency_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_conversion_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_directories_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_documents_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_failures_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_isolation_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_output_path_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_page_options_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_pdf_pages_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_progress_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_time_limit_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_whole_or_nothing_test.cpp)
target_link_libraries(vellumix_e2e_tests PRIVATE vellumix_test_common GTest::gtest_main)
add_dependencies(vellumix_e2e_tests vellumix-testroot)
gtest_discover_tests(vellumix_e2e_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS e2e TIMEOUT 300)

# Libraries that the tests preload into the backend of a whole job, each
# named to the tests by a definition that holds its path.
function(vellumix_add_e2e_preload target definition source)
  add_library(${target} MODULE ${CMAKE_CURRENT_LIST_DIR}/${source})
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(vellumix_e2e_tests ${target})
  target_compile_definitions(vellumix_e2e_tests PRIVATE "${definition}=\"$<TARGET_FILE:${target}>\"")
endfunction()

# A file system that refuses unnamed files.
vellumix_add_e2e_preload(vellumix_refuse_tmpfile VELLUMIX_REFUSE_TMPFILE refuse_tmpfile.cpp)
# A probe of the calls that publish a PDF and make an output directory,
# recording them or making them fail or wait.
vellumix_add_e2e_preload(vellumix_file_call_probe VELLUMIX_FILE_CALL_PROBE file_call_probe.cpp)
