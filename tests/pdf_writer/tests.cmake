# The printer application's PDFs of pictures and raster pages, on files
# that Ghostscript and ImageMagick make, looked at with poppler and qpdf.
add_executable(vellumix_pdf_tests
  ${CMAKE_CURRENT_LIST_DIR}/pdf_image_page_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_raster_writer_test.cpp)
target_link_libraries(vellumix_pdf_tests PRIVATE vellumix_pdf_writer vellumix_test_common GTest::gtest_main)
gtest_discover_tests(vellumix_pdf_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit TIMEOUT 300)
