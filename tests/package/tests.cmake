# The shipped files: sample configuration, PPD and the Debian package.
# The sample configuration again, for the test root, so that it can be
# held against the test build's own defaults.
function(vellumix_test_sample_config out)
  set(VELLUMIX_ROOT "${VELLUMIX_TEST_ROOT}")
  configure_file(${CMAKE_SOURCE_DIR}/data/vellumix.conf.in ${out} @ONLY)
endfunction()
vellumix_test_sample_config(${CMAKE_CURRENT_BINARY_DIR}/package/vellumix-testroot.conf)

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE VELLUMIX_DEB_ARCH
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
add_executable(vellumix_package_tests ${CMAKE_CURRENT_LIST_DIR}/package_test.cpp)
target_link_libraries(vellumix_package_tests PRIVATE vellumix_test_common GTest::gtest_main)
target_compile_definitions(vellumix_package_tests PRIVATE
  "VELLUMIX_SAMPLE_CONFIG=\"${CMAKE_CURRENT_BINARY_DIR}/package/vellumix-testroot.conf\""
  "VELLUMIX_CPACK=\"${CMAKE_CPACK_COMMAND}\""
  "VELLUMIX_PACKAGE_ROOT=\"${VELLUMIX_ROOT}\""
  "VELLUMIX_PACKAGE_VERSION=\"${PROJECT_VERSION}\""
  "VELLUMIX_DEB_ARCH=\"${VELLUMIX_DEB_ARCH}\"")
# cpack packs the backend that this tree built.
add_dependencies(vellumix_package_tests vellumix vellumix-testroot)
# The package tests run cpack one at a time: cpack installs this build tree
# (and writes its install manifest there) for each package it makes.
gtest_discover_tests(vellumix_package_tests DISCOVERY_TIMEOUT 60
  PROPERTIES RESOURCE_LOCK vellumix_cpack_build_tree LABELS package TIMEOUT 300)

# The maintainer scripts against running servers, in a mount namespace
# (root only: the script exits 77, a skip, otherwise). It runs cpack on this
# build tree too.
add_test(NAME package_lifecycle
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/lifecycle.sh ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR}
          vellumix_${PROJECT_VERSION}_${VELLUMIX_DEB_ARCH}.deb)
add_test(NAME package_lifecycle_fails_on_purpose
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/common/fails_on_purpose.sh ${CMAKE_CURRENT_LIST_DIR}/lifecycle.sh
          ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR} vellumix_${PROJECT_VERSION}_${VELLUMIX_DEB_ARCH}.deb)
set_tests_properties(package_lifecycle package_lifecycle_fails_on_purpose PROPERTIES SKIP_RETURN_CODE 77
  RESOURCE_LOCK vellumix_cpack_build_tree LABELS package TIMEOUT 300)

# The service: the unit through systemd-analyze's offline checks (any
# user); the packaged server printing every kind of job under the unit's
# confinement, made by hand in namespaces of its own (root only: exit 77
# otherwise); the init script and the maintainer scripts on a machine
# without systemd, in namespaces of their own too (root only).
# Each runs a second time with its last check failing on purpose.
foreach(script service_unit confinement init_script)
  set(args ${CMAKE_CURRENT_LIST_DIR}/${script}.sh ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR}
           vellumix_${PROJECT_VERSION}_${VELLUMIX_DEB_ARCH}.deb ${CMAKE_SOURCE_DIR})
  add_test(NAME package_${script} COMMAND bash ${args})
  add_test(NAME package_${script}_fails_on_purpose
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/common/fails_on_purpose.sh ${args})
  set_tests_properties(package_${script} package_${script}_fails_on_purpose PROPERTIES SKIP_RETURN_CODE 77
    RESOURCE_LOCK vellumix_cpack_build_tree LABELS package TIMEOUT 300)
endforeach()
