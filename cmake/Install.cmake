# Installation and the Debian package.
#
# CUPS looks for backends in its own ServerBin (cmake/CupsPaths.cmake), never
# below /usr/local; the prefix, for everything else, defaults to /usr.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Installation prefix" FORCE)
endif()

set(VELLUMIX_BACKEND_DESTINATION "${VELLUMIX_BACKEND_DIR}")
set(VELLUMIX_PPD_DESTINATION share/ppd/vellumix)
set(VELLUMIX_MAN_DESTINATION share/man/man8)
set(VELLUMIX_DOC_DESTINATION share/doc/vellumix)
# The backend reads its configuration from a fixed place, whatever the
# prefix: the configuration directory below VELLUMIX_ROOT.
set(VELLUMIX_CONFIG_DIR "${VELLUMIX_ROOT}/etc/cups")

# Names as the man page shows them.
set(CUPS_BACKEND_DIR "${VELLUMIX_BACKEND_DIR}")
set(VELLUMIX_PPD "${CMAKE_INSTALL_PREFIX}/${VELLUMIX_PPD_DESTINATION}/vellumix.ppd")
configure_file(${CMAKE_SOURCE_DIR}/data/vellumix.conf.in ${CMAKE_BINARY_DIR}/data/vellumix.conf @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/vellumix.8.in ${CMAKE_BINARY_DIR}/data/vellumix.8 @ONLY)

# Whoever builds the Debian package is its maintainer: a name and a mail
# address, e.g. -DVELLUMIX_PACKAGE_MAINTAINER="Alice Example <alice@example.org>".
# The default follows the Debian tools (DEBFULLNAME and DEBEMAIL).
if(NOT "$ENV{DEBEMAIL}" STREQUAL "" AND "$ENV{DEBEMAIL}" MATCHES "<")
  set(_vx_maintainer "$ENV{DEBEMAIL}")
elseif(NOT "$ENV{DEBEMAIL}" STREQUAL "" AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
  set(_vx_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(_vx_maintainer "vellumix developers <vellumix@example.org>")
endif()
set(VELLUMIX_PACKAGE_MAINTAINER "${_vx_maintainer}" CACHE STRING
    "Maintainer of the Debian package: Name <address>")
if(NOT VELLUMIX_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "VELLUMIX_PACKAGE_MAINTAINER must read \"Name <user@host.domain>\", "
                      "not \"${VELLUMIX_PACKAGE_MAINTAINER}\"")
endif()

# Debian wants its manual pages and the changelog compressed, and the same
# bytes from every build: gzip -9n keeps no name and no time stamp.
configure_file(${CMAKE_SOURCE_DIR}/data/changelog.in ${CMAKE_BINARY_DIR}/data/changelog @ONLY)
foreach(_vx_file vellumix.8 changelog)
  execute_process(COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/data/${_vx_file}
                  OUTPUT_FILE ${CMAKE_BINARY_DIR}/data/${_vx_file}.gz RESULT_VARIABLE _vx_gzip)
  if(NOT _vx_gzip EQUAL 0)
    message(FATAL_ERROR "gzip failed on data/${_vx_file}")
  endif()
endforeach()

# The scheduler runs a backend as root only when it is root's and has mode
# 0700; as root the backend can deliver into every user's directory.
install(TARGETS vellumix
  RUNTIME DESTINATION ${VELLUMIX_BACKEND_DESTINATION}
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
install(FILES ${CMAKE_SOURCE_DIR}/data/vellumix.ppd DESTINATION ${VELLUMIX_PPD_DESTINATION})
# The PPD's text filter, mode 0755: the scheduler runs it as its own
# unprivileged user, as every other filter.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/data/filter/vellumix-texttopdf
  DESTINATION "${VELLUMIX_ROOT}${VELLUMIX_CUPS_SERVERBIN}/filter")
install(FILES ${CMAKE_BINARY_DIR}/data/vellumix.8.gz DESTINATION ${VELLUMIX_MAN_DESTINATION})
install(FILES ${CMAKE_SOURCE_DIR}/data/copyright ${CMAKE_BINARY_DIR}/data/changelog.gz
  DESTINATION ${VELLUMIX_DOC_DESTINATION})
# The backend's mode 0700 is intended; the override says why.
install(FILES ${CMAKE_SOURCE_DIR}/data/vellumix.lintian-overrides
  DESTINATION share/lintian/overrides RENAME vellumix)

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
set(CPACK_PACKAGE_DESCRIPTION "A CUPS backend that turns every print job into a PDF file in the job
owner's directory. Set up a printer with the device URI vellumix:/ and
the PPD in /usr/share/ppd/vellumix. PostScript and PDF print as they
are; with cups-filters also text, images and every other format that
the CUPS filters turn into PDF.")
set(CPACK_PACKAGE_CONTACT "${VELLUMIX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# qpdf selects the pages a job asks for; cups-filters' pdftopdf lays them
# out (pages per sheet, turning, scaling); without it those are ignored.
# The libraries with the versions the binaries need come from
# dpkg-shlibdeps; what the backend only runs is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ghostscript, qpdf")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-daemon, cups-filters")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# --- printer application (vellumix-printer-app) -----------------------------
# The program, its systemd unit and init script, its PAM service and its
# man page. It runs as root (it starts the backend as the scheduler does),
# so it goes to sbin.
set(VELLUMIX_APP_DESTINATION sbin)
set(VELLUMIX_APP_PATH "${CMAKE_INSTALL_PREFIX}/${VELLUMIX_APP_DESTINATION}/vellumix-printer-app")
set(VELLUMIX_PAM_DESTINATION "${VELLUMIX_ROOT}/etc/pam.d")
set(PAM_DIR "${VELLUMIX_PAM_DESTINATION}")
configure_file(${CMAKE_SOURCE_DIR}/data/vellumix-printer-app.8.in ${CMAKE_BINARY_DIR}/data/vellumix-printer-app.8 @ONLY)
execute_process(COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/data/vellumix-printer-app.8
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/data/vellumix-printer-app.8.gz RESULT_VARIABLE _vx_gzip)
if(NOT _vx_gzip EQUAL 0)
  message(FATAL_ERROR "gzip failed on data/vellumix-printer-app.8")
endif()
configure_file(${CMAKE_SOURCE_DIR}/data/vellumix-printer-app.service.in
  ${CMAKE_BINARY_DIR}/data/vellumix-printer-app.service @ONLY)
install(TARGETS vellumix-printer-app RUNTIME DESTINATION ${VELLUMIX_APP_DESTINATION})
install(FILES ${CMAKE_BINARY_DIR}/data/vellumix-printer-app.8.gz DESTINATION ${VELLUMIX_MAN_DESTINATION})
# Debian 12 keeps units in /lib/systemd/system (below VELLUMIX_ROOT, as the
# configuration).
install(FILES ${CMAKE_BINARY_DIR}/data/vellumix-printer-app.service DESTINATION "${VELLUMIX_ROOT}/lib/systemd/system")
# Machines whose init is not systemd start the service with the init
# script (where it is, the unit above wins). Like the configuration, it is
# the administrator's file once installed.
configure_file(${CMAKE_SOURCE_DIR}/data/vellumix-printer-app.init.in
  ${CMAKE_BINARY_DIR}/data/vellumix-printer-app.init @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/data/vellumix-printer-app.init DESTINATION "${VELLUMIX_ROOT}/etc/init.d"
  RENAME vellumix-printer-app)
file(APPEND ${CMAKE_BINARY_DIR}/debian/conffiles "${VELLUMIX_ROOT}/etc/init.d/vellumix-printer-app\n")
# The maintainer scripts' "invoke-rc.d --skip-systemd-native" (leaving the
# service to its unit where systemd runs) came with this version.
set(CPACK_DEBIAN_PACKAGE_PREDEPENDS "init-system-helpers (>= 1.54~)")
# The unit leaves the service only this folder of /var/spool to write, so
# the package makes it: the backend could not make it there.
install(DIRECTORY DESTINATION "${VELLUMIX_ROOT}/var/spool/vellumix")
install(FILES ${CMAKE_SOURCE_DIR}/data/vellumix-printer-app.pam DESTINATION ${VELLUMIX_PAM_DESTINATION}
  RENAME vellumix-printer-app)
file(APPEND ${CMAKE_BINARY_DIR}/debian/conffiles "${VELLUMIX_PAM_DESTINATION}/vellumix-printer-app\n")
# libpam-runtime: the PAM configuration (common-auth) the service includes.
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libpam-runtime")
# Maintainer scripts: removing stops the service, purging removes its state.
set(VELLUMIX_PACKAGED_APP "${CPACK_PACKAGING_INSTALL_PREFIX}/${VELLUMIX_APP_DESTINATION}/vellumix-printer-app")
foreach(_vx_script postinst prerm postrm)
  configure_file(${CMAKE_SOURCE_DIR}/data/debian/${_vx_script}.in ${CMAKE_BINARY_DIR}/debian/${_vx_script} @ONLY)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/${_vx_script})
endforeach()
# --- end of printer application ---------------------------------------------

include(CPack)
