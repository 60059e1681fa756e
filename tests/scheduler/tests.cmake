# Jobs through a real CUPS scheduler that each test starts on a socket of
# its own (root only; the tests skip and say why otherwise).
vellumix_add_scheduler_test(vellumix_scheduler_tests ${CMAKE_CURRENT_LIST_DIR}/scheduler_test.cpp)

# Page options (lp -P, -o number-up) through the real scheduler.
vellumix_add_scheduler_test(vellumix_scheduler_page_tests ${CMAKE_CURRENT_LIST_DIR}/page_options_test.cpp)

# Jobs through a real scheduler told to authenticate every job's user.
vellumix_add_scheduler_test(vellumix_authenticated_scheduler_tests ${CMAKE_CURRENT_LIST_DIR}/authenticated_policy_test.cpp)

# Pages in CUPS's page accounting and progress lines, through the real scheduler.
vellumix_add_scheduler_test(vellumix_scheduler_accounting_tests ${CMAKE_CURRENT_LIST_DIR}/page_accounting_test.cpp)

# A job cancelled through the real scheduler while Ghostscript writes.
vellumix_add_scheduler_test(vellumix_scheduler_cancel_tests ${CMAKE_CURRENT_LIST_DIR}/cancel_test.cpp)

# An endless job ended by the backend's time limit, through the real scheduler.
vellumix_add_scheduler_test(vellumix_scheduler_time_limit_tests ${CMAKE_CURRENT_LIST_DIR}/time_limit_test.cpp)
