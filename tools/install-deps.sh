#!/usr/bin/env bash
# Installs the Debian packages Pellory needs, those that are missing only.
# Runs apt-get as root, or through sudo.
#
#   tools/install-deps.sh program   building the program alone (make demo):
#                                   make, CMake, Ninja and a C++ compiler
#   tools/install-deps.sh           everything the tests, the fuzz targets, the
#                                   benchmarks and the package check need
set -euo pipefail

# Packages of the distribution's default clang; no LLVM version is named, so
# that every Debian release brings its own. libclang-rt-dev holds clang's
# sanitizer and libFuzzer runtimes; without it the build leaves the fuzz
# targets out.
packages=(cmake ninja-build g++ make libgtest-dev libgmock-dev libbenchmark-dev ncompress clang
          libclang-rt-dev clang-format groff-base mandoc man-db dpkg-dev file)

missing=()
case ${1:-} in
program)
  # Judged by the commands, so that any C++ compiler already there will do.
  command -v make >/dev/null || missing+=(make)
  command -v cmake >/dev/null || missing+=(cmake)
  command -v ninja >/dev/null || missing+=(ninja-build)
  command -v "${CXX:-c++}" >/dev/null || missing+=(g++)
  ;;
"")
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  ;;
*)
  echo "usage: tools/install-deps.sh [program]" >&2
  exit 2
  ;;
esac
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
# A release without clang's runtime package still gets everything else.
if [[ -z ${1:-} && " ${missing[*]} " == *" libclang-rt-dev "* ]] &&
  ! apt-cache show libclang-rt-dev >/dev/null 2>&1; then
  echo "install-deps: this distribution has no libclang-rt-dev; the fuzz targets will be left out"
  rest=()
  for p in "${missing[@]}"; do [ "$p" = libclang-rt-dev ] || rest+=("$p"); done
  missing=("${rest[@]}")
  [ ${#missing[@]} -eq 0 ] && exit 0
fi
echo "Installing: ${missing[*]}"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
