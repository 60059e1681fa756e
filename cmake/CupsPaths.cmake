# Where CUPS looks for backends: its ServerBin (cups-config --serverbin,
# /usr/lib/cups on Debian) with "backend" below it, never below the install
# prefix. The install rule and the printer application's built-in backend
# path both come from here, so that the packaged application runs the
# backend that its own package installs.
if(NOT DEFINED VELLUMIX_CUPS_SERVERBIN)
  execute_process(COMMAND cups-config --serverbin OUTPUT_VARIABLE _vx_serverbin
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _vx_serverbin_status)
  if(NOT _vx_serverbin_status EQUAL 0 OR NOT _vx_serverbin MATCHES "^/")
    set(_vx_serverbin /usr/lib/cups)
  endif()
endif()
set(VELLUMIX_CUPS_SERVERBIN "${_vx_serverbin}" CACHE PATH "CUPS's ServerBin directory (cups-config --serverbin)")
# Below VELLUMIX_ROOT, like every other built-in path.
set(VELLUMIX_BACKEND_DIR "${VELLUMIX_ROOT}${VELLUMIX_CUPS_SERVERBIN}/backend")
