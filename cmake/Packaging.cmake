# The Debian packages: `cmake --preset package && cmake --build --preset package &&
# cpack --preset package` gives two packages from one build, in build/package:
#
#   varnolt_<version>_<arch>.deb                  for users: varnolt and varnolt-split,
#                                                 the desktop entry, the icons, manuals
#   varnolt-release-tools_<version>_<arch>.deb    for makers: varnolt-release and zsetup,
#                                                 with their manuals
#
# Each install() rule names its package by its component: the rules without one belong
# to varnolt (CMAKE_INSTALL_DEFAULT_COMPONENT_NAME, set before the folders are added),
# the makers' programs and manuals say COMPONENT release_tools. Library dependencies are
# worked out by dpkg-shlibdeps from the binaries themselves. The package preset builds
# for the prefix /usr, which is also the bin folder the programs compare themselves with
# to know that they run installed.

set(VARNOLT_PACKAGE_NAME varnolt)
set(VARNOLT_TOOLS_PACKAGE_NAME varnolt-release-tools)
set(CPACK_PACKAGE_CONTACT "Varnolt developers <developers@varnolt.example>")

# Debian's layout for the documentation: a machine-readable copyright file and, for a
# package that is its own upstream, changelog.gz.
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in
  ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
find_program(GZIP_EXECUTABLE gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog
          > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog")
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
# Both packages carry them, each in its own documentation folder.
set(VARNOLT_PACKAGE_COMPONENTS varnolt release_tools)
set(VARNOLT_PACKAGE_NAMES ${VARNOLT_PACKAGE_NAME} ${VARNOLT_TOOLS_PACKAGE_NAME})
foreach(component package IN ZIP_LISTS VARNOLT_PACKAGE_COMPONENTS VARNOLT_PACKAGE_NAMES)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright
                ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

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
# One description per package: its first line is the summary. Lines of at most 79
# characters, no semicolons (CMake's list separator).
string(CONCAT CPACK_DEBIAN_VARNOLT_DESCRIPTION
  "divide a wave file into tracks at its digital silences\n"
  "Varnolt divides a long WAV recording, such as a digitised tape or record side\n"
  "or a live set, into one file per track at the digital silences between the\n"
  "tracks. It is a desktop program with a command-line front end, varnolt-split,\n"
  "on the same engine. An analysis lists the tracks found with their lengths, and\n"
  "a split writes one WAV file per track, named by a list of names or by number.")
string(CONCAT CPACK_DEBIAN_RELEASE_TOOLS_DESCRIPTION
  "tools for publishing Varnolt releases\n"
  "For the makers of Varnolt, not for its users: varnolt-release makes the key\n"
  "pair that signs releases and signs the update description that Varnolt's\n"
  "Update button fetches, and zsetup is the setup program published with each\n"
  "release, which applies a downloaded update.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${VARNOLT_PACKAGE_COMPONENTS})
set(CPACK_DEBIAN_VARNOLT_PACKAGE_NAME ${VARNOLT_PACKAGE_NAME})
set(CPACK_DEBIAN_RELEASE_TOOLS_PACKAGE_NAME ${VARNOLT_TOOLS_PACKAGE_NAME})
set(CPACK_DEBIAN_VARNOLT_FILE_NAME
  ${VARNOLT_PACKAGE_NAME}_${VARNOLT_VERSION_TEXT}_${VARNOLT_DEB_ARCHITECTURE}.deb)
set(CPACK_DEBIAN_RELEASE_TOOLS_FILE_NAME
  ${VARNOLT_TOOLS_PACKAGE_NAME}_${VARNOLT_VERSION_TEXT}_${VARNOLT_DEB_ARCHITECTURE}.deb)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VARNOLT_DEB_ARCHITECTURE})
set(CPACK_DEBIAN_VARNOLT_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_RELEASE_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://${VARNOLT_WEB_HOST}/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
