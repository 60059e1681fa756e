# Reads the structure of a PDF file that someone else wrote: its
# cross-reference tables and streams, objects and page tree, within bounds
# of time and memory, so that a document can be judged whole and its pages
# counted. It parses untrusted input: the backend runs it as the job's
# account.
add_library(vellumix_pdf_reader STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pdf_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_flate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_pages.cpp)
target_include_directories(vellumix_pdf_reader PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(vellumix_pdf_reader PUBLIC ZLIB::ZLIB PRIVATE vellumix_warnings)
