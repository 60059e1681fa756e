# PDFs made of JPEG and PNG images and of raster pages, for the printer
# application; built with qpdf, libpng and zlib, and free of PAPPL so that
# it is tested on its own.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELLUMIX_QPDF REQUIRED IMPORTED_TARGET libqpdf)
pkg_check_modules(VELLUMIX_PNG REQUIRED IMPORTED_TARGET libpng)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

set(VELLUMIX_PDF_WRITER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/pdf_deflate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_deflate_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_jpeg_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_jpeg_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_output_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_page_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_png_alpha_split.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_png_filter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_png_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_png_passthrough.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_raster_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_temp_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_size.cpp)
# qpdf 11.3's headers do not compile as C++20 with clang (the fuzz tree);
# the one file that includes them is C++17.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/pdf_document.cpp PROPERTIES COMPILE_OPTIONS -std=c++17)

function(vellumix_add_pdf_writer target)
  add_library(${target} STATIC ${VELLUMIX_PDF_WRITER_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  # qpdf 11 without its old PointerHolder type.
  target_compile_definitions(${target} PRIVATE POINTERHOLDER_TRANSITION=4)
  target_link_libraries(${target} PUBLIC vellumix_base
                                  PRIVATE PkgConfig::VELLUMIX_QPDF PkgConfig::VELLUMIX_PNG ZLIB::ZLIB Threads::Threads vellumix_warnings)
endfunction()

vellumix_add_pdf_writer(vellumix_pdf_writer)

# The fuzz target for pictures (tests/fuzz/picture_fuzz.cpp) on an
# instrumented copy, once cmake/Fuzz.cmake, included later, has set up.
if(VELLUMIX_FUZZ)
  function(vellumix_add_picture_fuzzer)
    vellumix_add_pdf_writer(vellumix_pdf_writer_fuzz)
    target_compile_options(vellumix_pdf_writer_fuzz PRIVATE ${VELLUMIX_FUZZ_FLAGS})
    vellumix_add_fuzzer(picture_fuzz 20000 20000)
    target_link_libraries(picture_fuzz PRIVATE vellumix_pdf_writer_fuzz)
  endfunction()
  cmake_language(DEFER CALL vellumix_add_picture_fuzzer)
endif()
