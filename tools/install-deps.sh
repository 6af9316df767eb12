#!/usr/bin/env bash
# Installs the Debian packages Pellory needs, those that are missing only.
# Runs apt-get as root, or through sudo.
#
#   tools/install-deps.sh program   building the program alone (make demo):
#                                   make, CMake, Ninja, a C++ compiler, objcopy
#   tools/install-deps.sh           everything the tests, the fuzz targets, the
#                                   benchmarks and the package check need (it
#                                   builds examples/list_entries.c with cc and
#                                   pkg-config)
set -euo pipefail

# Packages of the distribution's default clang; no LLVM version is named, so
# that every Debian release brings its own. libclang-rt-dev holds clang's
# sanitizer and libFuzzer runtimes; without it the build leaves the fuzz
# targets out.
packages=(cmake ninja-build g++ make libgtest-dev libgmock-dev libbenchmark-dev ncompress hyperfine
          clang libclang-rt-dev clang-format groff-base mandoc man-db dpkg-dev file tzdata binutils
          lintian gcc pkgconf parallel)
# The tests read file times in the right/ zones too (clocks that count leap
# seconds): part of tzdata up to Debian 12, of tzdata-legacy after it.
right_zones=/usr/share/zoneinfo/right/Europe/Berlin

missing=()
case ${1:-} in
program)
  # Judged by the commands, so that any C++ compiler already there will do.
  command -v make >/dev/null || missing+=(make)
  command -v cmake >/dev/null || missing+=(cmake)
  command -v ninja >/dev/null || missing+=(ninja-build)
  command -v "${CXX:-c++}" >/dev/null || missing+=(g++)
  # objcopy, which takes the .comment section out of the program.
  command -v objcopy >/dev/null || missing+=(binutils)
  [ ${#missing[@]} -eq 0 ] && exit 0
  ;;
"")
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && [ -e "$right_zones" ] && exit 0
  ;;
*)
  echo "usage: tools/install-deps.sh [program]" >&2
  exit 2
  ;;
esac

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
if [[ -z ${1:-} ]]; then
  # A release without clang's runtime package still gets everything else.
  if [[ " ${missing[*]} " == *" libclang-rt-dev "* ]] &&
    ! apt-cache show libclang-rt-dev >/dev/null 2>&1; then
    echo "install-deps: this distribution has no libclang-rt-dev; the fuzz targets will be left out"
    rest=()
    for p in "${missing[@]}"; do [ "$p" = libclang-rt-dev ] || rest+=("$p"); done
    missing=("${rest[@]}")
  fi
  if [ ! -e "$right_zones" ] && apt-cache show tzdata-legacy >/dev/null 2>&1; then
    missing+=(tzdata-legacy)
  fi
fi
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
