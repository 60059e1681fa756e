# PDFs made of JPEG and PNG images and of raster pages, for the printer
# application; built with qpdf, libpng and zlib, and free of PAPPL so that
# it is tested on its own.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELLUMIX_QPDF REQUIRED IMPORTED_TARGET libqpdf)
pkg_check_modules(VELLUMIX_PNG REQUIRED IMPORTED_TARGET libpng)
find_package(ZLIB REQUIRED)

add_library(vellumix_pdf_images STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pdf_deflate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_jpeg_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_jpeg_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_output_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_page_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_png_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_raster_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_temp_file.cpp)
target_include_directories(vellumix_pdf_images PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_options(vellumix_pdf_images PRIVATE -Wall -Wextra -Wformat=2)
# qpdf 11 without its old PointerHolder type.
target_compile_definitions(vellumix_pdf_images PRIVATE POINTERHOLDER_TRANSITION=4)
target_link_libraries(vellumix_pdf_images PRIVATE PkgConfig::VELLUMIX_QPDF PkgConfig::VELLUMIX_PNG ZLIB::ZLIB)
