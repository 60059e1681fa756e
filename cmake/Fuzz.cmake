# libFuzzer targets, in a tree of their own configured with clang:
#
#   cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DVELLUMIX_FUZZ=ON -DVELLUMIX_BUILD_TESTS=OFF
#
# Each target gets a short, seeded ctest run over its corpus folder
# (tests/fuzz/corpus/<target>: seeds and every input that once failed);
# bench/fuzz runs them for as long as asked.

option(VELLUMIX_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(NOT VELLUMIX_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "VELLUMIX_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

set(VELLUMIX_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
set(VELLUMIX_FUZZ_DIR ${CMAKE_SOURCE_DIR}/tests/fuzz)

# The backend's code instrumented (this tree is for fuzzing alone), with a
# root of its own.
set(VELLUMIX_FUZZ_ROOT ${CMAKE_BINARY_DIR}/fuzzroot)
file(MAKE_DIRECTORY ${VELLUMIX_FUZZ_ROOT}/etc/cups)
vellumix_add_core(vellumix_core_fuzz "${VELLUMIX_FUZZ_ROOT}")
foreach(folder base support config intake pdf_reader delivery frontend core_fuzz_root)
  target_compile_options(vellumix_${folder} PRIVATE ${VELLUMIX_FUZZ_FLAGS})
endforeach()
# The programs link the instrumented libraries too.
target_link_options(vellumix PRIVATE -fsanitize=address,undefined)
target_link_options(vellumix-printer-app PRIVATE -fsanitize=address,undefined)

add_library(vellumix_fuzz_support STATIC ${VELLUMIX_FUZZ_DIR}/fuzz_support.cpp)
# The plain scan that the intake target holds the intake against is the unit
# tests' own.
target_include_directories(vellumix_fuzz_support PUBLIC ${VELLUMIX_FUZZ_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_compile_options(vellumix_fuzz_support PUBLIC ${VELLUMIX_FUZZ_FLAGS} -Wall -Wextra)
target_link_libraries(vellumix_fuzz_support PUBLIC vellumix_core_fuzz)

enable_testing()

# vellumix_add_fuzzer(NAME RUNS MAX_LEN): tests/fuzz/NAME.cpp, and a smoke
# test of RUNS inputs of up to MAX_LEN bytes with a fixed seed.
function(vellumix_add_fuzzer name runs max_len)
  add_executable(${name} ${VELLUMIX_FUZZ_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE vellumix_fuzz_support)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  add_test(NAME fuzz.${name}
           COMMAND sh ${VELLUMIX_FUZZ_DIR}/run_fuzzer.sh $<TARGET_FILE:${name}> ${VELLUMIX_FUZZ_DIR}/corpus/${name}
                   ${CMAKE_BINARY_DIR}/fuzz-smoke/${name} -seed=1 -runs=${runs} -max_len=${max_len})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

vellumix_add_fuzzer(config_line_fuzz 8000 12000)
vellumix_add_fuzzer(title_fuzz 20000 9000)
vellumix_add_fuzzer(intake_fuzz 5000 20000)
vellumix_add_fuzzer(gscall_fuzz 1500 1500)
vellumix_add_fuzzer(pdf_pages_fuzz 6000 16000)
