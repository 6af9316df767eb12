# How every binary is built: hardened as Debian's own packages are
# (dpkg-buildflags, lintian's hardening checks), and without a .comment
# section where it is installed.
#
# Every target gets these, so that the program and any library built beside
# it are hardened alike:
# - -fstack-protector-strong: a canary in every function with an array or an
#   address taken of a local;
# - -z relro -z now: the dynamic linker resolves every symbol at start and
#   then makes the relocated data (the GOT among it) read-only;
# - _FORTIFY_SOURCE=2: the C library's checked variants (__memcpy_chk and the
#   like) where the compiler knows a buffer's size. It needs optimisation, so
#   only the optimised build types get it, and never a build with the
#   sanitizers or the fuzz targets: ASan intercepts those functions itself.
#   -U first, for compilers that define it already (a redefinition warns).
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-fstack-protector-strong)
  add_link_options(-Wl,-z,relro,-z,now)
  if(NOT PELLORY_SANITIZE AND NOT PELLORY_FUZZ)
    add_compile_options(
      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
endif()

# pellory_drop_comment(TARGET...): once linked, the targets' files lose their
# .comment section (the names and versions of the compilers and linkers that
# made them, which strip, --strip and CPACK_STRIP_FILES leave in), so that
# whatever installs or packages them takes them without it. A library target
# may be named as well as a program.
if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "No objcopy found (Debian: binutils)")
endif()
function(pellory_drop_comment)
  foreach(target IN LISTS ARGN)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${target}>
      VERBATIM)
  endforeach()
endfunction()
