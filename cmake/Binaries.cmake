# How every binary is built: hardened as Debian's own packages are
# (dpkg-buildflags, lintian's hardening checks).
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
