# Installation and the Debian package.
#
# CUPS looks for backends in its own ServerBin (/usr/lib/cups/backend on
# Debian), never below /usr/local, so the prefix defaults to /usr.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Installation prefix" FORCE)
endif()

set(VELLUMIX_BACKEND_DESTINATION lib/cups/backend)
set(VELLUMIX_PPD_DESTINATION share/ppd/vellumix)
set(VELLUMIX_MAN_DESTINATION share/man/man8)
# The backend reads its configuration from a fixed place, whatever the
# prefix: the configuration directory below VELLUMIX_ROOT.
set(VELLUMIX_CONFIG_DIR "${VELLUMIX_ROOT}/etc/cups")

# Names as the man page shows them.
set(CUPS_BACKEND_DIR "${CMAKE_INSTALL_PREFIX}/${VELLUMIX_BACKEND_DESTINATION}")
set(VELLUMIX_PPD "${CMAKE_INSTALL_PREFIX}/${VELLUMIX_PPD_DESTINATION}/vellumix.ppd")
configure_file(${CMAKE_SOURCE_DIR}/data/vellumix.conf.in ${CMAKE_BINARY_DIR}/data/vellumix.conf @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/vellumix.8.in ${CMAKE_BINARY_DIR}/data/vellumix.8 @ONLY)

# The scheduler runs a backend as root only when it is root's and has mode
# 0700; as root the backend can deliver into every user's directory.
install(TARGETS vellumix
  RUNTIME DESTINATION ${VELLUMIX_BACKEND_DESTINATION}
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
install(FILES ${CMAKE_SOURCE_DIR}/data/vellumix.ppd DESTINATION ${VELLUMIX_PPD_DESTINATION})
install(FILES ${CMAKE_BINARY_DIR}/data/vellumix.8 DESTINATION ${VELLUMIX_MAN_DESTINATION})

# The sample configuration is the administrator's file once installed: an
# existing one is kept, so that installing again loses no settings.
install(CODE "
  set(_vx_conf \"${VELLUMIX_CONFIG_DIR}/vellumix.conf\")
  if(EXISTS \"\$ENV{DESTDIR}\${_vx_conf}\")
    message(STATUS \"Keeping: \$ENV{DESTDIR}\${_vx_conf}\")
  else()
    file(INSTALL DESTINATION \"${VELLUMIX_CONFIG_DIR}\" TYPE FILE
      PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
      FILES \"${CMAKE_BINARY_DIR}/data/vellumix.conf\")
  endif()")

# cpack -G DEB. Installing and packaging take what is built and never build
# themselves: the package test runs cpack while other tests use the tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "${VELLUMIX_CONFIG_DIR}/vellumix.conf\n")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellumix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "virtual PDF printer for CUPS")
set(CPACK_PACKAGE_DESCRIPTION "A CUPS backend that turns every print job into a PDF file in the job owner's directory. Set up a printer with the device URI vellumix:/ and the PPD in /usr/share/ppd/vellumix.")
set(CPACK_PACKAGE_CONTACT "vellumix developers <vellumix@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcups2, ghostscript, libc6, libstdc++6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-daemon")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# --- printer application (vellumix-printer-app) -----------------------------
# The program, its systemd unit, its PAM service and its man page. It runs
# as root (it starts the backend as the scheduler does), so it goes to sbin.
set(VELLUMIX_APP_DESTINATION sbin)
set(VELLUMIX_APP_PATH "${CMAKE_INSTALL_PREFIX}/${VELLUMIX_APP_DESTINATION}/vellumix-printer-app")
set(VELLUMIX_PAM_DESTINATION "${VELLUMIX_ROOT}/etc/pam.d")
set(PAM_DIR "${VELLUMIX_PAM_DESTINATION}")
configure_file(${CMAKE_SOURCE_DIR}/data/vellumix-printer-app.8.in ${CMAKE_BINARY_DIR}/data/vellumix-printer-app.8 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/vellumix-printer-app.service.in
  ${CMAKE_BINARY_DIR}/data/vellumix-printer-app.service @ONLY)
install(TARGETS vellumix-printer-app RUNTIME DESTINATION ${VELLUMIX_APP_DESTINATION})
install(FILES ${CMAKE_BINARY_DIR}/data/vellumix-printer-app.8 DESTINATION ${VELLUMIX_MAN_DESTINATION})
# Debian 12 keeps units in /lib/systemd/system (below VELLUMIX_ROOT, as the
# configuration).
install(FILES ${CMAKE_BINARY_DIR}/data/vellumix-printer-app.service DESTINATION "${VELLUMIX_ROOT}/lib/systemd/system")
install(FILES ${CMAKE_SOURCE_DIR}/data/vellumix-printer-app.pam DESTINATION ${VELLUMIX_PAM_DESTINATION}
  RENAME vellumix-printer-app)
file(APPEND ${CMAKE_BINARY_DIR}/debian/conffiles "${VELLUMIX_PAM_DESTINATION}/vellumix-printer-app\n")
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libpappl1, libqpdf29, libpng16-16, zlib1g, libpam0g, libpam-runtime")
# --- end of printer application ---------------------------------------------

include(CPack)
