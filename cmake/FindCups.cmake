# Debian ships no pkg-config file for libcups: find it directly, with
# cups-config as a hint for unusual prefixes.
find_program(CUPS_CONFIG cups-config)
set(_cups_hints)
if(CUPS_CONFIG)
  execute_process(COMMAND ${CUPS_CONFIG} --libs OUTPUT_VARIABLE _cups_libs OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX MATCHALL "-L[^ ]+" _cups_ldirs "${_cups_libs}")
  foreach(d IN LISTS _cups_ldirs)
    string(SUBSTRING "${d}" 2 -1 d)
    list(APPEND _cups_hints "${d}")
  endforeach()
endif()
find_path(CUPS_INCLUDE_DIR cups/cups.h REQUIRED)
find_library(CUPS_LIBRARY cups HINTS ${_cups_hints} REQUIRED)
if(NOT TARGET Cups::Cups)
  add_library(Cups::Cups UNKNOWN IMPORTED)
  set_target_properties(Cups::Cups PROPERTIES
    IMPORTED_LOCATION "${CUPS_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${CUPS_INCLUDE_DIR}")
endif()
