# The printer application: unit tests of its parts, and whole runs of the
# application (root only: the scripts exit 77, a skip, otherwise).
add_executable(vellumix_printer_app_tests
  ${CMAKE_CURRENT_LIST_DIR}/core/app_paths_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/vendor_options_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/app_settings_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/backend_config_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backend/backend_job_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backend/backend_pages_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backend/backend_runner_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/access/basic_credentials_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/access/ipp_section_meter_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/records/file_access_helper_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jobs/job_runs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/access/login_throttle_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/access/password_cache_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/access/password_check_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/access/operation_policy_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/records/pdf_records_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/records/record_shares_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/records/download_name_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backend/published_channel_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server/state_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server/saved_history_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server/job_ledger_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server/state_recovery_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server/aborted_job_records_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/records/record_log_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backend/kept_report_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server/subcommand_line_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server/cups_string_pool_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server/clean_up_clock_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/upload_limits_test.cpp)
target_link_libraries(vellumix_printer_app_tests PRIVATE vellumix_printer_core vellumix_printer_access
  vellumix_printer_backend vellumix_printer_records vellumix_printer_jobs vellumix_printer_server vellumix_warnings
  vellumix_scheduler_test_support GTest::gtest_main)
gtest_discover_tests(vellumix_printer_app_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS printer_app)

# Each script runs a second time with its last check failing on purpose,
# which must fail it: a failure survives the script's clean-up.
foreach(script
    cups_client
    security
    web
    web_pdfs
    web_layout
    web_html
    backend_verdict
    page_count
    listeners
    stress
    state
    big_upload
    roles
    notifications
    anonymous
    login_guessing
    login_memory
    limits
    cups_job_credentials
    cups_page_log
    supplies
    job_labels
    cups_shared_recipe
    host_name
    job_ownership
    command_line
    request_bombs
    job_pixels
    dnssd
    job_time_limit
    history
    killed_server
    )
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${script}.sh)
    set(args ${CMAKE_CURRENT_LIST_DIR}/${script}.sh $<TARGET_FILE:vellumix-printer-app-testroot>
             $<TARGET_FILE:vellumix-testroot> ${VELLUMIX_TEST_ROOT})
    # After the artifacts' folder, the record seeding tool (below), for the
    # scripts that need more records than they could print.
    add_test(NAME printer_app_${script} COMMAND bash ${args} ${CMAKE_BINARY_DIR}/printer_app/${script}
      $<TARGET_FILE:seed_job_records>)
    add_test(NAME printer_app_${script}_fails_on_purpose
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/common/fails_on_purpose.sh ${args}
              ${CMAKE_BINARY_DIR}/printer_app/${script}-on-purpose $<TARGET_FILE:seed_job_records>)
    # Each run has its own test root, application directory and port.
    set_tests_properties(printer_app_${script} printer_app_${script}_fails_on_purpose PROPERTIES
      SKIP_RETURN_CODE 77 LABELS printer_app TIMEOUT 1200)
  else()
    message(FATAL_ERROR "no test script ${script}.sh")
  endif()
endforeach()
# A flood of job records beside real jobs: the records are added by a tool
# that writes them as the application does.
add_executable(seed_job_records ${CMAKE_CURRENT_LIST_DIR}/seed_job_records.cpp)
target_link_libraries(seed_job_records PRIVATE vellumix_printer_records vellumix_warnings)
set(args ${CMAKE_CURRENT_LIST_DIR}/records_shares.sh $<TARGET_FILE:vellumix-printer-app-testroot>
         $<TARGET_FILE:vellumix-testroot> ${VELLUMIX_TEST_ROOT})
add_test(NAME printer_app_records_shares
  COMMAND bash ${args} ${CMAKE_BINARY_DIR}/printer_app/records_shares $<TARGET_FILE:seed_job_records>)
add_test(NAME printer_app_records_shares_fails_on_purpose
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/common/fails_on_purpose.sh ${args}
          ${CMAKE_BINARY_DIR}/printer_app/records_shares-on-purpose $<TARGET_FILE:seed_job_records>)
set_tests_properties(printer_app_records_shares printer_app_records_shares_fails_on_purpose PROPERTIES
  SKIP_RETURN_CODE 77 LABELS printer_app TIMEOUT 1200)
# The conformance suites, each a test of its own with its own application,
# so that they run side by side.
foreach(suite everywhere-pdf 2.0-pdf 2.0-ps 2.0-jpg 2.0-pwg)
  add_test(NAME printer_app_conformance_${suite}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/conformance.sh $<TARGET_FILE:vellumix-printer-app-testroot>
            $<TARGET_FILE:vellumix-testroot> ${VELLUMIX_TEST_ROOT} ${CMAKE_BINARY_DIR}/printer_app/conformance-${suite}
            ${suite})
  set_tests_properties(printer_app_conformance_${suite} PROPERTIES SKIP_RETURN_CODE 77 LABELS printer_app TIMEOUT 1200)
endforeach()
# One suite is enough to show that the script's failures survive its clean-up.
add_test(NAME printer_app_conformance_fails_on_purpose
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/common/fails_on_purpose.sh ${CMAKE_CURRENT_LIST_DIR}/conformance.sh
          $<TARGET_FILE:vellumix-printer-app-testroot> $<TARGET_FILE:vellumix-testroot> ${VELLUMIX_TEST_ROOT}
          ${CMAKE_BINARY_DIR}/printer_app/conformance-on-purpose 2.0-pwg)
set_tests_properties(printer_app_conformance_fails_on_purpose PROPERTIES SKIP_RETURN_CODE 77 LABELS printer_app
  TIMEOUT 1200)
