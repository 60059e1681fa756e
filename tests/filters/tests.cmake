# Documents of every kind through a real CUPS scheduler with the machine's
# filters and MIME tables (root only; the tests skip and say why otherwise).
# The scheduler helper is the scheduler tests' own.
vellumix_add_scheduler_test(vellumix_filter_chain_tests ${CMAKE_CURRENT_LIST_DIR}/filter_chain_test.cpp)
