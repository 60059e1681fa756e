# The backend's configuration as data, for both programs: the options'
# keys, rules and defaults (option_catalog.h), the reading of a configuration
# file into keys and values. No process-wide state: the printer application
# links it to read a printer's backend configuration.
add_library(vellumix_config_reader STATIC ${CMAKE_CURRENT_LIST_DIR}/config_entries.cpp)
target_link_libraries(vellumix_config_reader PUBLIC vellumix_backend_interface PRIVATE vellumix_warnings)

# The backend's configuration: option table, configuration files, PPD
# defaults and the job's own options.
add_library(vellumix_config STATIC
  ${CMAKE_CURRENT_LIST_DIR}/config_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config_file_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config_sources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/configured_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/number_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/option_dump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ppd_defaults.cpp)
target_compile_definitions(vellumix_config PUBLIC "VELLUMIX_VERSION=\"v${PROJECT_VERSION}\"")
target_link_libraries(vellumix_config PUBLIC vellumix_support vellumix_config_reader PRIVATE vellumix_warnings)
# The two files that hold the built-in root (the root directory and the
# option defaults below it) are compiled once per root, as objects that each
# program links directly: every library above may then call them, whichever
# root the program is built for.
# vellumix_add_config_root(TARGET ROOT)
function(vellumix_add_config_root target root)
  add_library(${target} OBJECT ${CMAKE_SOURCE_DIR}/src/config/option_table.cpp
                               ${CMAKE_SOURCE_DIR}/src/config/root_dir.cpp)
  target_compile_definitions(${target} PRIVATE "VELLUMIX_ROOT=\"${root}\"")
  target_link_libraries(${target} PRIVATE vellumix_support vellumix_config_reader vellumix_warnings)
endfunction()
