# From the spool file to the owner's PDF: the conversion as the job's
# account, page steps, the private file and its publication.
add_library(vellumix_delivery STATIC
  ${CMAKE_CURRENT_LIST_DIR}/account_directory_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conversion_child.cpp
  ${CMAKE_CURRENT_LIST_DIR}/delivery_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/directory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gscall_template.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_budget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_file_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_leftovers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_temp_dir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_time_limit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/out_template.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_directory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_step.cpp
  ${CMAKE_CURRENT_LIST_DIR}/private_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_quote.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spool_file_guard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/whole_pdf.cpp)
target_link_libraries(vellumix_delivery PUBLIC vellumix_intake vellumix_pdf_reader vellumix_backend_interface PRIVATE vellumix_warnings)
