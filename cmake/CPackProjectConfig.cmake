# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE, set in
# cmake/Packaging.cmake). For the Debian packages it
# - stops when the library directory is not the multiarch one that Debian
#   packages use (lib/x86_64-linux-gnu), as in a build for the prefix
#   /usr/local: such a build installs well, but packages badly;
# - works out the Depends of the library's package with dpkg-shlibdeps, run
#   on the shared library, as CPack would for a package whose shlibs and
#   triggers it does not write itself.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

if(CPACK_PELLORY_MULTIARCH AND NOT CPACK_PELLORY_LIBDIR STREQUAL "lib/${CPACK_PELLORY_MULTIARCH}")
  message(FATAL_ERROR
          "The Debian packages want the libraries in lib/${CPACK_PELLORY_MULTIARCH}, not in "
          "${CPACK_PELLORY_LIBDIR}: build them from a build for the prefix /usr "
          "(cmake --preset package, or -DCMAKE_INSTALL_PREFIX=/usr)")
endif()

find_program(PELLORY_SHLIBDEPS dpkg-shlibdeps)
if(NOT PELLORY_SHLIBDEPS)
  message(FATAL_ERROR "No dpkg-shlibdeps found (Debian: dpkg-dev)")
endif()
file(READ "${CPACK_PELLORY_LIBRARY_FILE_RECORD}" pellory_library)
# dpkg-shlibdeps wants a debian/control, which may be empty.
file(REMOVE_RECURSE "${CPACK_PELLORY_SHLIBDEPS_DIR}")
file(WRITE "${CPACK_PELLORY_SHLIBDEPS_DIR}/debian/control" "")
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${PELLORY_SHLIBDEPS} -O -e "${pellory_library}"
                WORKING_DIRECTORY "${CPACK_PELLORY_SHLIBDEPS_DIR}"
                OUTPUT_VARIABLE pellory_out ERROR_VARIABLE pellory_err RESULT_VARIABLE pellory_rc)
if(NOT pellory_rc EQUAL 0 OR NOT pellory_out MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps -O -e ${pellory_library} failed: ${pellory_err}")
endif()
set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
