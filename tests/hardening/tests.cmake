# Cancelled jobs and many jobs at once through a real CUPS scheduler that
# each test starts on a socket of its own (root only; the tests skip and
# say why otherwise). The scheduler and account helpers are the scheduler
# tests' own.
vellumix_add_scheduler_test(vellumix_hardening_tests ${CMAKE_CURRENT_LIST_DIR}/scheduler_hardening_test.cpp)
