# Installing the manual pages, the files by which other builds find the
# library, and the Debian package made by CPack.
#
#   cmake --install build/DIR --prefix /some/prefix --strip
#       -> bin/pellory, include/pellory.h, LIBDIR/libpellory.so.1.x.y with
#          the links libpellory.so.1 and libpellory.so, LIBDIR/libpellory.a,
#          LIBDIR/pkgconfig/pellory.pc, LIBDIR/cmake/Pellory/ (the CMake
#          package), share/man/man1/pellory.1.gz, share/man/man3/pellory.3.gz,
#          share/doc/pellory/copyright and share/doc/pellory/changelog.gz
#          (LIBDIR is lib, or lib/ARCH for the prefix /usr on Debian)
#   cd build/DIR && cpack   -> pellory_VERSION_ARCH.deb (the same files under /usr)
#
# The install rules are in three components: program, library (the shared
# library under its soname) and development (what building against the
# library takes); the targets' rules are in src/CMakeLists.txt.
# tools/check-package.sh builds and checks all of it.

# Who makes the package: its Maintainer field and the changelog's trailer lines.
set(PELLORY_MAINTAINER "Pellory developers <pellory@example.invalid>")

# The manual pages get the version in their .TH line from PELLORY_VERSION and
# are installed gzipped, as Debian installs manual pages; man(1) reads them
# either way. -n keeps the name and time out of the .gz, so the same page
# always gives the same bytes; -k keeps the page itself beside it (man -l
# reads it).
find_program(PELLORY_GZIP gzip REQUIRED)
function(pellory_manpage name section component)
  set(page ${PROJECT_BINARY_DIR}/man/${name}.${section})
  configure_file(${PROJECT_SOURCE_DIR}/man/${name}.${section} ${page} @ONLY)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${PELLORY_GZIP} -9nkf ${page}
    DEPENDS ${page}
    COMMENT "Compressing the manual page ${name}(${section})"
    VERBATIM)
  add_custom_target(${name}_manpage${section} ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
          COMPONENT ${component})
endfunction()
pellory_manpage(pellory 1 program)
pellory_manpage(pellory 3 development)

# The changelog, made from NEWS (cmake/NewsToChangelog.cmake) in Debian's
# changelog format, which lintian parses. The package's version has no Debian
# revision ("1.1a", not "1.1a-1"), so lintian takes it for a native package:
# it asks for changelog.gz (no-changelog) and calls a changelog.Debian.gz
# wrong-name-for-changelog-of-native-package. (A version with a revision
# would want changelog.Debian.gz, beside the upstream changelog.) gzip -9n as
# for the manual page: lintian asks for the maximum compression, and the same
# NEWS always gives the same bytes.
set(PELLORY_CHANGELOG ${PROJECT_BINARY_DIR}/doc/changelog)
set(PELLORY_CHANGELOG_GZ ${PELLORY_CHANGELOG}.gz)
add_custom_command(
  OUTPUT ${PELLORY_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -D NEWS=${PROJECT_SOURCE_DIR}/NEWS -D OUTPUT=${PELLORY_CHANGELOG}
          -D PACKAGE=pellory -D MAINTAINER=${PELLORY_MAINTAINER}
          -P ${PROJECT_SOURCE_DIR}/cmake/NewsToChangelog.cmake
  COMMAND ${PELLORY_GZIP} -9nkf ${PELLORY_CHANGELOG}
  DEPENDS ${PROJECT_SOURCE_DIR}/NEWS ${PROJECT_SOURCE_DIR}/cmake/NewsToChangelog.cmake
  COMMENT "Making the changelog from NEWS"
  VERBATIM)
add_custom_target(pellory_changelog ALL DEPENDS ${PELLORY_CHANGELOG_GZ})

# The licence and the changelog, where Debian keeps every package's:
# share/doc/pellory/copyright and changelog.gz.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright
        COMPONENT program)
install(FILES ${PELLORY_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)

# pkg-config's pellory.pc. Its paths are those of the prefix installed into,
# which `cmake --install --prefix` and CPack (/usr) choose at install time,
# not at configure time: the rule writes the file then, and installs it.
set(PELLORY_PC_TEMPLATE ${PROJECT_BINARY_DIR}/pkgconfig/pellory.pc.in)
set(PELLORY_PC ${PROJECT_BINARY_DIR}/pkgconfig/pellory.pc)
set(PELLORY_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
set(PELLORY_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(PELLORY_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(PELLORY_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
endif()
set(PELLORY_PC_PREFIX "@PELLORY_PC_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/cmake/pellory.pc.in ${PELLORY_PC_TEMPLATE} @ONLY)
install(CODE "set(PELLORY_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PELLORY_PC_TEMPLATE}\" \"${PELLORY_PC}\" @ONLY)"
        COMPONENT development)
install(FILES ${PELLORY_PC} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The CMake package: find_package(Pellory) finds LIBDIR/cmake/Pellory from
# the prefix, and its files find the rest from where they are, so that an
# installed tree may be moved. Its version is the library's (a CMake version
# has no letter); a program built against 1.x runs with any later 1.x.
include(CMakePackageConfigHelpers)
set(PELLORY_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Pellory)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PelloryConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/cmake/PelloryConfig.cmake
                              INSTALL_DESTINATION ${PELLORY_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/PelloryConfigVersion.cmake
                                 VERSION ${PELLORY_LIBRARY_VERSION}
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/PelloryConfig.cmake
              ${PROJECT_BINARY_DIR}/cmake/PelloryConfigVersion.cmake
        DESTINATION ${PELLORY_CMAKE_DIR} COMPONENT development)
install(EXPORT PelloryTargets NAMESPACE Pellory:: DESTINATION ${PELLORY_CMAKE_DIR}
        COMPONENT development)

# --- The Debian package ---------------------------------------------------------
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "pellory")
set(CPACK_PACKAGE_VERSION "${PELLORY_VERSION}")
set(CPACK_PACKAGE_VENDOR "Pellory developers")
set(CPACK_PACKAGE_CONTACT "${PELLORY_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list and extract Ombrix archives (Macintosh ARC archives)")
set(CPACK_PACKAGE_DESCRIPTION
    "Pellory lists and extracts the archives made by Ombrix, an archiver for the\n"
    "Apple Macintosh: ARC-format archives whose entries may carry a Macintosh\n"
    "header (the Mac file name and file type) in front of a plain ARC header.\n"
    "It decodes stored, packed, squeezed, crunched and squashed entries,\n"
    "unGarbles them with a password, checks each entry's CRC-16, adds linefeeds\n"
    "to Macintosh TEXT files and gives each file its entry's date and time.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "pellory")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PELLORY_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# dpkg-shlibdeps (from dpkg-dev) works out Depends from the binary's libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
