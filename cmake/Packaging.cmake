# Installing the manual pages, the files by which other builds find the
# library, and the Debian packages made by CPack.
#
#   cmake --install build/DIR --prefix /some/prefix --strip
#       -> bin/pellory, include/pellory.h, LIBDIR/libpellory.so.1.x.y with
#          the links libpellory.so.1 and libpellory.so, LIBDIR/libpellory.a,
#          LIBDIR/pkgconfig/pellory.pc, LIBDIR/cmake/Pellory/ (the CMake
#          package), share/man/man1/pellory.1.gz, share/man/man3/pellory.3.gz,
#          share/doc/pellory/copyright and share/doc/pellory/changelog.gz
#          (LIBDIR is lib, or lib/ARCH for the prefix /usr on Debian)
#   cd build/DIR && cpack   -> three packages, each with its own copyright
#                              and changelog in /usr/share/doc/PACKAGE:
#       pellory_VERSION_ARCH.deb        the program and pellory(1)
#       libpellory1_VERSION_ARCH.deb    libpellory.so.1 and the file it links
#       libpellory-dev_VERSION_ARCH.deb the header, libpellory.so, libpellory.a,
#                                       pellory.pc, the CMake package, pellory(3)
#
# The install rules are in three components, one for each package: program,
# library and development (the targets' rules are in src/CMakeLists.txt).
# tools/check-package.sh builds and checks all of it.

# Who makes the packages: their Maintainer field and the changelog's trailer
# lines.
set(PELLORY_MAINTAINER "Pellory developers <pellory@example.invalid>")
# The library's package is named after its soname (libpellory.so.1), as
# Debian names shared library packages, so that a library of another soname
# can be installed beside it.
set(PELLORY_LIBRARY_PACKAGE libpellory${PELLORY_SOVERSION})
set(PELLORY_DEV_PACKAGE libpellory-dev)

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
# NEWS always gives the same bytes. Its entries name the source, pellory,
# which all three packages are built from.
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
# share/doc/PACKAGE/copyright and changelog.gz. A plain install gets
# share/doc/pellory alone; the library's packages get theirs from their own
# component (EXCLUDE_FROM_ALL: installed only when that component is, as
# CPack installs them).
function(pellory_package_docs package component)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          RENAME copyright COMPONENT ${component} ${ARGN})
  install(FILES ${PELLORY_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component} ${ARGN})
endfunction()
pellory_package_docs(pellory program)
pellory_package_docs(${PELLORY_LIBRARY_PACKAGE} library EXCLUDE_FROM_ALL)
pellory_package_docs(${PELLORY_DEV_PACKAGE} development EXCLUDE_FROM_ALL)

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

# --- The Debian packages --------------------------------------------------------
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "pellory")
set(CPACK_PACKAGE_VERSION "${PELLORY_VERSION}")
set(CPACK_PACKAGE_VENDOR "Pellory developers")
set(CPACK_PACKAGE_CONTACT "${PELLORY_MAINTAINER}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "pellory")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

# One package for each component.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program library development)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME pellory)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${PELLORY_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${PELLORY_DEV_PACKAGE})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PELLORY_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE "pellory")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION "libs")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel")

# dpkg-shlibdeps (from dpkg-dev) works out Depends from the binaries'
# libraries. The program links libpellory.a, so it does not depend on the
# library's package; the development package holds no binary that runs, and
# goes with the library of its own version.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${PELLORY_LIBRARY_PACKAGE} (= ${PELLORY_VERSION})")

# The library's package. CPack's own dpkg-shlibdeps run and shlibs file
# (CPACK_DEBIAN_PACKAGE_SHLIBDEPS, _GENERATE_SHLIBS) would come with
# postinst and postrm scripts that call ldconfig, which lintian rejects
# (maintscript-calls-ldconfig) in favour of the ldconfig trigger. So the
# package gets its control files from here, as dh_makeshlibs would make
# them:
# - triggers: activate-noawait ldconfig;
# - shlibs: a program built against libpellory.so.1 depends on libpellory1
#   of this version or later;
# - symbols: every function of include/pellory.h, in the version node of
#   src/library/pellory.map, since this version (check-package.sh checks
#   that they are exactly what the library exports), and the development
#   package that a build depends on for them;
# and its Depends from dpkg-shlibdeps, run on the library at cpack time
# (cmake/CPackProjectConfig.cmake).
set(PELLORY_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian/${PELLORY_LIBRARY_PACKAGE})
set(pellory_header ${PROJECT_SOURCE_DIR}/include/pellory.h)
set(pellory_map ${PROJECT_SOURCE_DIR}/src/library/pellory.map)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pellory_header} ${pellory_map})
file(STRINGS ${pellory_map} pellory_node REGEX "^[A-Za-z0-9_.]+ {")
string(REGEX REPLACE " {.*" "" pellory_node "${pellory_node}")
file(STRINGS ${pellory_header} pellory_declarations REGEX "^PELLORY_API ")
set(pellory_functions "")
foreach(line IN LISTS pellory_declarations)
  if(NOT line MATCHES "[ *](pellory_[a-z0-9_]+)\\(")
    message(FATAL_ERROR "Packaging: no function name in ${pellory_header}: ${line}")
  endif()
  list(APPEND pellory_functions ${CMAKE_MATCH_1})
endforeach()
list(SORT pellory_functions)
set(pellory_symbols "libpellory.so.${PELLORY_SOVERSION} ${PELLORY_LIBRARY_PACKAGE} #MINVER#\n"
                    "* Build-Depends-Package: ${PELLORY_DEV_PACKAGE}\n")
string(JOIN "" pellory_symbols ${pellory_symbols})
foreach(symbol IN LISTS pellory_node pellory_functions)
  string(APPEND pellory_symbols " ${symbol}@${pellory_node} ${PELLORY_VERSION}\n")
endforeach()
file(WRITE ${PELLORY_DEBIAN_DIR}/symbols "${pellory_symbols}")
file(WRITE ${PELLORY_DEBIAN_DIR}/shlibs
     "libpellory ${PELLORY_SOVERSION} ${PELLORY_LIBRARY_PACKAGE} (>= ${PELLORY_VERSION})\n")
file(WRITE ${PELLORY_DEBIAN_DIR}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${PELLORY_DEBIAN_DIR}/shlibs ${PELLORY_DEBIAN_DIR}/symbols ${PELLORY_DEBIAN_DIR}/triggers)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS OFF)
file(GENERATE OUTPUT ${PELLORY_DEBIAN_DIR}/library-file CONTENT "$<TARGET_FILE:pellory_shared>")
set(CPACK_PELLORY_LIBRARY_FILE_RECORD ${PELLORY_DEBIAN_DIR}/library-file)
set(CPACK_PELLORY_SHLIBDEPS_DIR ${PELLORY_DEBIAN_DIR}/shlibdeps)
# A package's .pc file and CMake files belong in the multiarch directory
# (lib/x86_64-linux-gnu), where GNUInstallDirs puts them for the prefix /usr
# alone (lintian: pkg-config-unavailable-for-cross-compilation).
set(CPACK_PELLORY_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(CPACK_PELLORY_MULTIARCH "${CMAKE_LIBRARY_ARCHITECTURE}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackProjectConfig.cmake)

# Each package's Description: the synopsis, then the long text. No package
# summary is set for all three, since CPack would put it in front of each.
string(JOIN "" CPACK_DEBIAN_PROGRAM_DESCRIPTION
       "list and extract Ombrix archives (Macintosh ARC archives)\n"
       "Pellory lists and extracts the archives made by Ombrix, an archiver for the\n"
       "Apple Macintosh: ARC-format archives whose entries may carry a Macintosh\n"
       "header (the Mac file name and file type) in front of a plain ARC header.\n"
       "It decodes stored, packed, squeezed, crunched and squashed entries,\n"
       "unGarbles them with a password, checks each entry's CRC-16, adds linefeeds\n"
       "to Macintosh TEXT files and gives each file its entry's date and time.")
# What both library packages say of the library, after their first lines.
string(JOIN "" PELLORY_LIBRARY_ABOUT
       "libpellory reads the archives made by Ombrix, an archiver for the Apple\n"
       "Macintosh: ARC-format archives whose entries may carry a Macintosh\n"
       "header in front of a plain ARC header. Through a C interface it walks an\n"
       "archive's entries, from a file, a descriptor, memory or a callback, and\n"
       "hands out each entry's decoded bytes, checked against its CRC-16.\n"
       "\n")
string(JOIN "" CPACK_DEBIAN_LIBRARY_DESCRIPTION
       "library to read Ombrix archives (Macintosh ARC archives)\n"
       "${PELLORY_LIBRARY_ABOUT}"
       "This package holds the shared library.")
string(JOIN "" CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
       "library to read Ombrix archives (Macintosh ARC archives) - development\n"
       "${PELLORY_LIBRARY_ABOUT}"
       "This package holds what building programs against libpellory takes:\n"
       "the header pellory.h, the static library, the files pkg-config and\n"
       "CMake's find_package(Pellory) read, and the manual page pellory(3).")

include(CPack)
