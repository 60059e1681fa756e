# Libraries that the tests preload into the backend of a whole job, each
# named to the tests by a definition that holds its path.
function(vellumix_add_e2e_preload target definition source)
  add_library(${target} MODULE ${CMAKE_CURRENT_LIST_DIR}/${source})
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  if(TARGET vellumix_e2e_tests)
    add_dependencies(vellumix_e2e_tests ${target})
    target_compile_definitions(vellumix_e2e_tests PRIVATE "${definition}=\"$<TARGET_FILE:${target}>\"")
  endif()
endfunction()

# A file system that refuses unnamed files.
vellumix_add_e2e_preload(vellumix_refuse_tmpfile VELLUMIX_REFUSE_TMPFILE refuse_tmpfile.cpp)
# A probe of the calls that publish a PDF and make an output directory,
# recording them or making them fail or wait.
vellumix_add_e2e_preload(vellumix_file_call_probe VELLUMIX_FILE_CALL_PROBE file_call_probe.cpp)
