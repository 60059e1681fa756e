# AddressSanitizer and UndefinedBehaviorSanitizer for every target of this
# tree (VELLUMIX_SANITIZE=ON). Any report ends the process; every report is
# also written to a file in VELLUMIX_SANITIZER_REPORT_DIR, which the test
# command checks after the suite (see cmake/sanitizer_options.cpp).

add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

set(VELLUMIX_SANITIZER_REPORT_DIR ${CMAKE_BINARY_DIR}/sanitizer-reports)
# The conversion child writes its reports as the job's account.
file(MAKE_DIRECTORY ${VELLUMIX_SANITIZER_REPORT_DIR})
execute_process(COMMAND chmod 1777 ${VELLUMIX_SANITIZER_REPORT_DIR})

add_library(vellumix_sanitizer_options OBJECT ${CMAKE_CURRENT_LIST_DIR}/sanitizer_options.cpp)
target_compile_definitions(vellumix_sanitizer_options PRIVATE
  "VELLUMIX_SANITIZER_REPORTS=\"${VELLUMIX_SANITIZER_REPORT_DIR}/report\"")
# Every program made after this point carries the options.
link_libraries(vellumix_sanitizer_options)
