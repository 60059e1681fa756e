# A file system that refuses unnamed files, for whole jobs: a library that
# the tests preload into the backend.
add_library(vellumix_refuse_tmpfile MODULE ${CMAKE_CURRENT_LIST_DIR}/refuse_tmpfile.cpp)
target_link_libraries(vellumix_refuse_tmpfile PRIVATE ${CMAKE_DL_LIBS})
if(TARGET vellumix_e2e_tests)
  add_dependencies(vellumix_e2e_tests vellumix_refuse_tmpfile)
  target_compile_definitions(vellumix_e2e_tests PRIVATE
    "VELLUMIX_REFUSE_TMPFILE=\"$<TARGET_FILE:vellumix_refuse_tmpfile>\"")
endif()

# A probe of the calls that publish a PDF and make an output directory,
# recording them or making them fail or wait: preloaded likewise.
add_library(vellumix_file_call_probe MODULE ${CMAKE_CURRENT_LIST_DIR}/file_call_probe.cpp)
target_link_libraries(vellumix_file_call_probe PRIVATE ${CMAKE_DL_LIBS})
if(TARGET vellumix_e2e_tests)
  add_dependencies(vellumix_e2e_tests vellumix_file_call_probe)
  target_compile_definitions(vellumix_e2e_tests PRIVATE
    "VELLUMIX_FILE_CALL_PROBE=\"$<TARGET_FILE:vellumix_file_call_probe>\"")
endif()
