# The Debian package: `cmake --preset package && cmake --build --preset package &&
# cpack --preset package` gives build/package/varnolt_<version>_<arch>.deb.
#
# The package holds whatever the project installs (every install() rule of every
# folder), so a new program only needs its own install(TARGETS ...) to be packaged. Its
# library dependencies are worked out by dpkg-shlibdeps from the binaries themselves.
# The package preset builds for the prefix /usr, which is also the bin folder the programs
# compare themselves with to know that they run installed.

set(VARNOLT_PACKAGE_NAME varnolt)
set(VARNOLT_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${VARNOLT_PACKAGE_NAME})
set(CPACK_PACKAGE_CONTACT "Varnolt developers <developers@varnolt.example>")

# Debian's layout for the documentation: a machine-readable copyright file and, for a
# package that is its own upstream, changelog.gz.
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in
  ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright DESTINATION ${VARNOLT_DOC_DIR})
find_program(GZIP_EXECUTABLE gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog
          > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog")
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${VARNOLT_DOC_DIR})

find_program(DPKG_EXECUTABLE dpkg)
if(DPKG_EXECUTABLE)
  execute_process(COMMAND ${DPKG_EXECUTABLE} --print-architecture
    OUTPUT_VARIABLE VARNOLT_DEB_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
else()
  set(VARNOLT_DEB_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
endif()

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VARNOLT_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${VARNOLT_VERSION_TEXT})
set(CPACK_PACKAGE_VENDOR "the Varnolt developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "divide a wave file into tracks at its digital silences")
# Lines of at most 79 characters, no semicolons (CMake's list separator).
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Varnolt divides a long WAV recording, such as a digitised tape or record side\n"
  "or a live set, into one file per track at the digital silences between the\n"
  "tracks. It is a desktop program with a command-line front end, varnolt-split,\n"
  "on the same engine. An analysis lists the tracks found with their lengths, and\n"
  "a split writes one WAV file per track, named by a list of names or by number.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME
  ${VARNOLT_PACKAGE_NAME}_${VARNOLT_VERSION_TEXT}_${VARNOLT_DEB_ARCHITECTURE}.deb)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VARNOLT_DEB_ARCHITECTURE})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://${VARNOLT_WEB_HOST}/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
