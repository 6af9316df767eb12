# Installing the manual page, and the Debian package made by CPack.
#
#   cmake --install build/DIR --prefix /some/prefix --strip
#       -> bin/pellory, share/man/man1/pellory.1.gz, share/doc/pellory/copyright
#          and share/doc/pellory/changelog.gz
#   cd build/DIR && cpack   -> pellory_VERSION_ARCH.deb (the same files under /usr)
#
# tools/check-package.sh builds and checks both.
include(GNUInstallDirs)

# Who makes the package: its Maintainer field and the changelog's trailer lines.
set(PELLORY_MAINTAINER "Pellory developers <pellory@example.invalid>")

# The manual page gets the version in its .TH line from PELLORY_VERSION and is
# installed gzipped, as Debian installs manual pages; man(1) reads it either
# way. -n keeps the name and time out of the .gz, so the same page always
# gives the same bytes; -k keeps the page itself beside it (man -l reads it).
find_program(PELLORY_GZIP gzip REQUIRED)
set(PELLORY_MANPAGE ${PROJECT_BINARY_DIR}/man/pellory.1)
set(PELLORY_MANPAGE_GZ ${PELLORY_MANPAGE}.gz)
configure_file(${PROJECT_SOURCE_DIR}/man/pellory.1 ${PELLORY_MANPAGE} @ONLY)
add_custom_command(
  OUTPUT ${PELLORY_MANPAGE_GZ}
  COMMAND ${PELLORY_GZIP} -9nkf ${PELLORY_MANPAGE}
  DEPENDS ${PELLORY_MANPAGE}
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(pellory_manpage ALL DEPENDS ${PELLORY_MANPAGE_GZ})
install(FILES ${PELLORY_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The licence, where Debian keeps every package's: share/doc/pellory/copyright.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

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
install(FILES ${PELLORY_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
