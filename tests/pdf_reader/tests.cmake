# Unit tests of the PDF structure reader.
list(APPEND VELLUMIX_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/pdf_pages_test.cpp)
