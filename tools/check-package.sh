#!/usr/bin/env bash
# Checks what a user gets: the manual pages, `cmake --install`, the library
# as programs build against it, and the Debian packages.
#
#   tools/check-package.sh [BUILD_DIR]      (default: build/package)
#
# 1. Configures BUILD_DIR when it holds no CMake cache yet, as the preset
#    `package` does (Release, the prefix /usr, which puts the libraries in
#    lib/ARCH), and builds it.
# 2. Lints the manual pages the build made from man/pellory.1 and
#    man/pellory.3 with mandoc and groff (any warning fails); their .TH lines
#    name the version.
# 3. Installs into a temporary prefix with `cmake --install --strip`, as the
#    README does, and checks the whole tree:
#    - bin/pellory must be stripped, hardened (every source compiled with
#      -fstack-protector-strong and -D_FORTIFY_SOURCE=2, linked with -z relro
#      -z now) and without a .comment section, show the version in its
#      banner, list and extract the example archive;
#    - libpellory.so.1.x.y must have the soname libpellory.so.1 with its two
#      links, be stripped and hardened alike, and export the functions of
#      include/pellory.h and nothing else; libpellory.a must have no .comment;
#    - examples/list_entries.c, compiled as C99, C11 and C++ with every
#      warning an error, must build with `pkg-config --cflags --libs
#      pellory`, with `pkg-config --static` from a directory that holds
#      libpellory.a alone, and through find_package(Pellory) in
#      examples/cmake_consumer (Pellory::pellory and Pellory::pellory_static),
#      and each program must list the example archive as expected, test it
#      (-t), read it from standard input and report a file that is no
#      archive;
#    - `man` must show both pages; share/doc/pellory/copyright must be
#      LICENSE; share/doc/pellory/changelog.gz must be NEWS in Debian's
#      changelog format, gzipped with no name or time in it, its newest entry
#      this version.
# 4. Builds the three packages with cpack in BUILD_DIR (pellory, libpellory1,
#    libpellory-dev), inspects each with dpkg-deb -I and -c (their fields,
#    control files, Depends, exact contents and modes), unpacks them all
#    into one temporary root with dpkg-deb -x and checks the packaged files
#    the same way, the builds of the example against the unpacked library
#    included.
# 5. Runs lintian on each package: any error or warning fails, and so does
#    any line it prints at its default level. Its info and pedantic tags are
#    shown (lintian -I --pedantic) without failing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/package}
case $build in /*) ;; *) build=$root/$build ;; esac
example=$root/examples/EXAMPLE.ARC
license=$root/LICENSE
header=$root/include/pellory.h

step() { echo "== $*"; }
fail() { echo "check-package: FAILED: $*" >&2; exit 1; }

./tools/install-deps.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- 1. Build -----------------------------------------------------------------
step "build in $build"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DPELLORY_TESTS=OFF >/dev/null
fi
cmake --build "$build" >/dev/null
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache PELLORY_VERSION)
[ -n "$version" ] || fail "no PELLORY_VERSION in $build/CMakeCache.txt"
# The library directory under the prefix: lib, or lib/ARCH for /usr.
libdir=$(cache CMAKE_INSTALL_LIBDIR)
[ -n "$libdir" ] || fail "no CMAKE_INSTALL_LIBDIR in $build/CMakeCache.txt"
changelog=$build/doc/changelog

# --- 2. The manual pages ------------------------------------------------------
for section in 1 3; do
  manpage=$build/man/pellory.$section
  step "lint the manual page ($manpage)"
  if ! out=$(mandoc -T lint -W warning "$manpage" 2>&1) || [ -n "$out" ]; then
    printf '%s\n' "$out" >&2
    fail "mandoc -T lint -W warning reports problems"
  fi
  out=$(groff -ww -z -man "$manpage" 2>&1) || fail "groff failed: $out"
  [ -z "$out" ] || { printf '%s\n' "$out" >&2; fail "groff -ww -z -man warns"; }
  grep -q "^\.TH PELLORY $section .* \"Pellory $version\"" "$manpage" ||
    fail "the .TH line of $manpage does not name Pellory $version"
done
# What examples/EXAMPLE.ARC holds: its listing after the banner (the totals
# line ends in two blanks), and each extracted file as NAME|BYTES|DATE TIME
# (UTC)|SHA-256. The TEXT entry "Read Me" holds 797 bytes and comes out with
# 816, a linefeed after each of its 19 carriage returns.
expected_listing=$(printf '%s\n' \
  'Name          Kind  Length   Stowage   ArcSize   %    Date       Time    CRC' \
  '------------  ----  -------  --------  -------  ----  ---------  ------  ----' \
  'Read Me       TEXT      797  Squashed      561   30    7 Mar 88   2:05p   1ED5' \
  'README.DOC     ibm      186     --         186    0    7 Mar 88   2:05p   CCF8' \
  'BUDGET.TXT     ibm     1382  Squeezed      676   52    2 Jan 89   9:30a   0370' \
  'Banner Art    BINA      845   Packed       325   62   14 Jun 90   4:45p   3730' \
  'MINUTES.TXT    ibm      839  Crunched      508   40    5 Apr 91   8:15p   8DBC' \
  '------------        -------            -------  ----' \
  'Total      5           4049               2256   45%  ')
expected_progress=$(printf 'Extracting: %s\n' 'Read Me' README.DOC BUDGET.TXT 'Banner Art' MINUTES.TXT)
expected_files=(
  'Read Me|816|1988-03-07 14:05:36|e7e24a98d726ea8f3efce0c6f5d3f41ccaf6d7f1f1583202c1cb909b175aac36'
  'README.DOC|186|1988-03-07 14:05:36|84032999415d1697c1b03f93dd6df0823c89bddcf4e4811b846b65842103d130'
  'BUDGET.TXT|1382|1989-01-02 09:30:00|2225bceb9712f139b2f1e8cb6bb17bfa85c2fb9b0536514142da6bf3d2302bd8'
  'Banner Art|845|1990-06-14 16:45:10|e9b24a2724358a7c80f8717c109462e9156016ad1447a9cfc1d79931f4cabc42'
  'MINUTES.TXT|839|1991-04-05 20:15:00|1c5b0c2b1b738b888bb93ff023d7ef8bec71553c728250fc4df05bf8ce73d492'
)
# "Read Me" extracted with the letter I: the Macintosh bytes, no linefeeds.
expected_raw='Read Me|797|1988-03-07 14:05:36|587617dccf99afd6642259ab1c0f188ffbcb1c43fe7fdf0daa87ecfdf44dea34'

# What examples/list_entries prints for the example, and with -t.
expected_entries=(
  'Read Me                          TEXT squashed        797      561 1988-03-07 14:05:36 1ED5'
  'README.DOC                       ibm  stored          186      186 1988-03-07 14:05:36 CCF8'
  'BUDGET.TXT                       ibm  squeezed       1382      676 1989-01-02 09:30:00 0370'
  'Banner Art                       BINA packed          845      325 1990-06-14 16:45:10 3730'
  'MINUTES.TXT                      ibm  crunched        839      508 1991-04-05 20:15:00 8DBC'
)
entries_head='Name                             Type Method       Length   Packed Date       Time     CRC'
expected_list=$(printf '%s\n' "$entries_head" "${expected_entries[@]}" '5 entries')
expected_test=$(printf '%s\n' "$entries_head" "${expected_entries[@]/%/ ok}" '5 entries')

# The functions that include/pellory.h declares, one a line, sorted.
api_functions=$(sed -n 's/^PELLORY_API .*[ *]\(pellory_[a-z0-9_]*\)(.*/\1/p' "$header" | sort)
[ "$(wc -l <<<"$api_functions")" -ge 20 ] || fail "found too few functions in $header"
# Checks one extracted file in DIR against NAME|BYTES|DATE TIME|SHA-256.
check_file() {
  local what=$1 dir=$2 name size stamp sum got
  IFS='|' read -r name size stamp sum <<<"$3"
  [ -f "$dir/$name" ] || fail "$what: $name was not extracted"
  got=$(wc -c <"$dir/$name")
  [ "$got" -eq "$size" ] || fail "$what: $name has $got bytes, not $size"
  got=$(TZ=UTC date -r "$dir/$name" '+%F %T')
  [ "$got" = "$stamp" ] || fail "$what: $name is dated $got, not the entry's $stamp"
  got=$(sha256sum <"$dir/$name")
  [ "${got%% *}" = "$sum" ] || fail "$what: $name does not hold the bytes of the example's entry"
}

# The hardening of BINARY, as lintian's hardening checks and
# dpkg-buildflags see it: bound at start (BIND_NOW, FLAGS_1 NOW) and with
# read-only relocations (GNU_RELRO), the stack protector in, no .comment
# section. A binary that calls only functions whose buffers the compiler
# proves large enough, or cannot size at all, gets no fortified (__*_chk)
# function from _FORTIFY_SOURCE: that the compiler had the flag is checked in
# the build (check_compile_flags).
check_hardening() {
  local bin=$1 what=$2
  grep -q '(FLAGS_1).* NOW' <<<"$(readelf -dW "$bin")" || fail "$what: $bin is not linked with -z now (no FLAGS_1 NOW)"
  grep -q '^ *GNU_RELRO ' <<<"$(readelf -lW "$bin")" || fail "$what: $bin is not linked with -z relro (no GNU_RELRO)"
  grep -q ' __stack_chk_fail' <<<"$(readelf --dyn-syms -W "$bin")" ||
    fail "$what: $bin calls no __stack_chk_fail (no -fstack-protector-strong)"
  ! grep -q ' \.comment ' <<<"$(readelf -SW "$bin")" || fail "$what: $bin has a .comment section"
}

# Every source file of the build is compiled hardened (compile_commands.json,
# which CMakeLists.txt has CMake write).
check_compile_flags() {
  local db=$build/compile_commands.json flag missing
  [ -f "$db" ] || fail "no $db"
  for flag in -fstack-protector-strong -D_FORTIFY_SOURCE=2; do
    missing=$(grep '"command"' "$db" | grep -v -e " $flag " || true)
    [ -z "$missing" ] || fail "some sources are compiled without $flag ($db):
$missing"
  done
}

# Runs BINARY on the example archive: the listing, an extraction of every
# entry into a fresh directory and one with the letter I, each checked
# against what the example holds.
check_binary() {
  local bin=$1 what=$2 dir out entry
  [ -x "$bin" ] || fail "$what: $bin is missing or not executable"
  local kind
  kind=$(file -b "$bin")
  [[ $kind == ELF* ]] || fail "$what: $bin is not an ELF program"
  [[ $kind == *", stripped"* ]] || fail "$what: $bin is not stripped: $kind"
  check_hardening "$bin" "$what"
  local listing
  listing=$("$bin" l "$example") || fail "$what: 'pellory l' exited with $?"
  [[ $(head -n 1 <<<"$listing") == *", Vers.$version" ]] ||
    fail "$what: the banner does not show version $version: $(head -n 1 <<<"$listing")"
  [ "$(tail -n +4 <<<"$listing")" = "$expected_listing" ] ||
    fail "$what: the listing is not the example's:
$listing"
  dir=$(mktemp -d "$work/extract.XXXX")
  (cd "$dir" && TZ=UTC "$bin" x "$example" >"$dir.out") || fail "$what: 'pellory x' exited with $?"
  out=$(tail -n +4 "$dir.out")
  [ "$out" = "$expected_progress" ] || fail "$what: 'pellory x' printed other lines than the progress lines:
$out"
  [ "$(find "$dir" -mindepth 1 | wc -l)" -eq "${#expected_files[@]}" ] ||
    fail "$what: 'pellory x' wrote other files than the example's entries:
$(find "$dir" -mindepth 1)"
  for entry in "${expected_files[@]}"; do check_file "$what" "$dir" "$entry"; done
  dir=$(mktemp -d "$work/extract-i.XXXX")
  (cd "$dir" && TZ=UTC "$bin" xi "$example" 'read*' >"$dir.out") || fail "$what: 'pellory xi' exited with $?"
  out=$(tail -n +4 "$dir.out")
  [ "$out" = 'Extracting: Read Me' ] || fail "$what: 'pellory xi ... read*' printed: $out"
  check_file "$what (letter I)" "$dir" "$expected_raw"
  # The usage screen, and an unknown letter's exit status.
  "$bin" >/dev/null || fail "$what: the usage screen exited with $?"
  local rc=0
  "$bin" q >/dev/null || rc=$?
  [ "$rc" -eq 2 ] || fail "$what: an unknown letter gave exit status $rc, not 2"
}

# Renders a page with man; fails on an error, a warning, an empty page or
# one without the section SECTION.
check_man() {
  local what=$1 title=$2 section=$3
  shift 3
  local out err
  out=$(MANWIDTH=80 man "$@" 2>"$work/man.err") || fail "$what: man $* failed: $(cat "$work/man.err")"
  err=$(cat "$work/man.err")
  [ -z "$err" ] || fail "$what: man $* warns: $err"
  grep -q "^$title" <<<"$out" || fail "$what: man $* shows no $title page"
  grep -q "^$section" <<<"$out" || fail "$what: man $* shows no $section section"
}

# Both manual pages, installed gzipped under SHARE/man.
check_manpages() {
  local what=$1 share=$2 page
  page=$share/man/man1/pellory.1.gz
  [ -f "$page" ] || fail "$what: no $page"
  cmp -s <(gzip -dc "$page") "$build/man/pellory.1" || fail "$what: $page is not the built manual page"
  check_man "$what" 'PELLORY(1)' DIAGNOSTICS -l "$page"
  check_man "$what" 'PELLORY(1)' DIAGNOSTICS -M "$share/man" 1 pellory
  page=$share/man/man3/pellory.3.gz
  [ -f "$page" ] || fail "$what: no $page"
  cmp -s <(gzip -dc "$page") "$build/man/pellory.3" || fail "$what: $page is not the built manual page"
  check_man "$what" 'PELLORY(3)' ERRORS -l "$page"
  check_man "$what" 'PELLORY(3)' ERRORS -M "$share/man" 3 pellory
  # Every function of the header is named in the page.
  local function text
  text=$(MANWIDTH=200 man -l "$page" 2>/dev/null)
  for function in $api_functions; do
    grep -q "^ *$function(" <<<"$text" || fail "$what: pellory(3) describes no $function"
  done
}
# The licence, where Debian keeps a package's.
check_copyright() {
  local what=$1 file=$2
  [ -f "$file" ] || fail "$what: no $file"
  cmp -s "$file" "$license" || fail "$what: $file is not LICENSE"
}

# The changelog made from NEWS: gzipped at the maximum level with no name or
# time in the gzip header (the bytes 3 to 7: flags, time), and its newest
# entry is this version.
check_changelog() {
  local what=$1 file=$2 got
  [ -f "$file" ] || fail "$what: no $file"
  cmp -s <(gzip -dc "$file") "$changelog" || fail "$what: $file is not the built changelog"
  [[ $(file -b "$file") == *"max compression"* ]] || fail "$what: $file is not gzipped with -9"
  [ "$(od -An -tx1 -j3 -N5 "$file" | tr -d ' \n')" = 0000000000 ] ||
    fail "$what: $file holds a file name or a time (gzip without -n)"
  got=$(dpkg-parsechangelog -l "$changelog" -S Version)
  [ "$got" = "$version" ] || fail "$what: the newest entry of the changelog (NEWS) is $got, not $version"
}

# The libraries in DIR: libpellory.so.1.x.y under its soname, with the links
# libpellory.so.1 and libpellory.so, stripped, hardened, exporting exactly
# the functions of the header (and the version node of its symbols); and
# libpellory.a, an indexed archive without a .comment section.
check_library() {
  local what=$1 dir=$2 so
  so=$(readlink "$dir/libpellory.so.1") || fail "$what: $dir/libpellory.so.1 is no link"
  [[ $so == libpellory.so.1.*.* ]] || fail "$what: libpellory.so.1 links to $so"
  [ "$(readlink "$dir/libpellory.so")" = libpellory.so.1 ] ||
    fail "$what: libpellory.so does not link to libpellory.so.1"
  so=$dir/$so
  if [ ! -f "$so" ] || [ -L "$so" ]; then fail "$what: $so is no file"; fi
  local kind
  kind=$(file -b "$so")
  [[ $kind == "ELF "*"shared object"* ]] || fail "$what: $so is no shared library: $kind"
  [[ $kind == *", stripped"* ]] || fail "$what: $so is not stripped: $kind"
  grep -q '(SONAME).*\[libpellory\.so\.1\]' <<<"$(readelf -dW "$so")" ||
    fail "$what: the soname of $so is not libpellory.so.1"
  check_hardening "$so" "$what"
  local exported expected
  exported=$(nm -D --defined-only "$so" | awk '{ sub(/@.*/, "", $3); print $3 }' | sort)
  expected=$(printf '%s\n' PELLORY_1 "$api_functions" | sort)
  [ "$exported" = "$expected" ] || fail "$what: $so exports other symbols than the functions of pellory.h:
$(diff <(printf '%s\n' "$expected") <(printf '%s\n' "$exported"))"
  local archive=$dir/libpellory.a
  [ -f "$archive" ] || fail "$what: no $archive"
  grep -q '^Archive index:' <<<"$(nm -s "$archive")" || fail "$what: $archive has no index"
  ! grep -q ' \.comment ' <<<"$(readelf -SW "$archive")" || fail "$what: $archive has a .comment section"
}

# Runs a build of examples/list_entries on the example archive: by name,
# with -t, from standard input, and on a file that is no archive.
check_example() {
  local what=$1 bin=$2 out rc
  out=$("$bin" "$example") || fail "$what: list_entries exited with $?"
  [ "$out" = "$expected_list" ] || fail "$what: list_entries printed:
$out"
  out=$("$bin" -t - <"$example") || fail "$what: list_entries -t - exited with $?"
  [ "$out" = "$expected_test" ] || fail "$what: list_entries -t - printed:
$out"
  rc=0
  out=$("$bin" "$license" 2>&1 >/dev/null) || rc=$?
  [ "$rc" -eq 2 ] || fail "$what: list_entries on a file that is no archive exited with $rc, not 2"
  [ "$out" = "list_entries: $license: $license is not an archive" ] ||
    fail "$what: list_entries on a file that is no archive printed: $out"
}

# Fails unless BINARY needs libpellory.so.1 (shared) or does not (static).
check_linked() {
  local what=$1 bin=$2 how=$3 needed
  needed=$(readelf -dW "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  case $how in
  shared) grep -qx 'libpellory\.so\.1' <<<"$needed" || fail "$what: $bin does not need libpellory.so.1" ;;
  static) ! grep -q libpellory <<<"$needed" || fail "$what: $bin needs libpellory.so.1" ;;
  esac
}

# Builds examples/list_entries.c with pkg-config against the library
# installed under PREFIX (its .pc in PREFIX/LIBDIR/pkgconfig), and runs it.
# With a DEFINE_PREFIX, pkg-config reads the .pc as if its prefix were that
# directory (a tree unpacked somewhere else than its prefix).
check_pkg_config() {
  local what=$1 prefix=$2 define=${3:-} pcdir=$2/$libdir/pkgconfig
  local -a pc=(env PKG_CONFIG_LIBDIR="$pcdir" PKG_CONFIG_PATH= pkg-config)
  [ -z "$define" ] || pc+=(--define-variable=prefix="$define")
  local got flags bin=$work/list_entries-$what
  got=$("${pc[@]}" --modversion pellory) || fail "$what: pkg-config finds no pellory in $pcdir"
  [ "$got" = "$version" ] || fail "$what: pkg-config --modversion pellory gives $got, not $version"
  "${pc[@]}" --validate pellory || fail "$what: pkg-config --validate pellory fails"
  # C99 and C11, and the same source as C++ (the header's extern "C").
  flags=$("${pc[@]}" --cflags --libs pellory)
  # shellcheck disable=SC2086
  cc -std=c11 -Wall -Wextra -Wpedantic -Werror -c -o "$bin.o" "$root/examples/list_entries.c" $flags ||
    fail "$what: list_entries.c does not compile as C11"
  # shellcheck disable=SC2086
  cc -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$bin" "$root/examples/list_entries.c" $flags ||
    fail "$what: list_entries.c does not build as C99 with pkg-config --cflags --libs pellory"
  check_linked "$what (pkg-config)" "$bin" shared
  LD_LIBRARY_PATH=${define:-$prefix}/$libdir check_example "$what (pkg-config)" "$bin"
  # shellcheck disable=SC2086
  c++ -x c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -o "$bin-cxx" "$root/examples/list_entries.c" \
    $flags || fail "$what: list_entries.c does not build as C++"
  LD_LIBRARY_PATH=${define:-$prefix}/$libdir check_example "$what (as C++)" "$bin-cxx"
  # --static, with libpellory.a alone in the library directory: the C
  # compiler links it with what Libs.private names.
  local alone=$work/static-$what
  mkdir -p "$alone/$libdir/pkgconfig" "$alone/include"
  cp "$prefix/$libdir/libpellory.a" "$alone/$libdir/"
  cp "$pcdir/pellory.pc" "$alone/$libdir/pkgconfig/"
  cp "$prefix/include/pellory.h" "$alone/include/"
  flags=$(env PKG_CONFIG_LIBDIR="$alone/$libdir/pkgconfig" PKG_CONFIG_PATH= pkg-config \
    --define-variable=prefix="$alone" --static --cflags --libs pellory)
  # shellcheck disable=SC2086
  cc -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$bin-static" "$root/examples/list_entries.c" $flags ||
    fail "$what: list_entries.c does not build with pkg-config --static --libs pellory ($flags)"
  check_linked "$what (pkg-config --static)" "$bin-static" static
  check_example "$what (pkg-config --static)" "$bin-static"
}

# Builds examples/cmake_consumer, which finds the library with
# find_package(Pellory) under PREFIX, once with each target, and runs it.
check_cmake_consumer() {
  local what=$1 prefix=$2 how dir
  for how in shared static; do
    dir=$work/consumer-$what-$how
    local static=OFF
    [ "$how" = shared ] || static=ON
    if ! cmake -S "$root/examples/cmake_consumer" -B "$dir" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      -DLINK_STATIC=$static -DCMAKE_C_FLAGS="-Wall -Wextra -Wpedantic -Werror" >"$dir.log" 2>&1 ||
      ! cmake --build "$dir" >>"$dir.log" 2>&1; then
      cat "$dir.log" >&2
      fail "$what: examples/cmake_consumer ($how) does not build"
    fi
    grep -q "^Pellory_DIR:PATH=$prefix/$libdir/cmake/Pellory\$" "$dir/CMakeCache.txt" ||
      fail "$what: find_package(Pellory) found $(sed -n 's/^Pellory_DIR:PATH=//p' "$dir/CMakeCache.txt")"
    check_linked "$what (find_package, $how)" "$dir/list_entries" "$how"
    LD_LIBRARY_PATH=$prefix/$libdir check_example "$what (find_package, $how)" "$dir/list_entries"
  done
}

check_compile_flags

# --- 3. cmake --install into a temporary prefix --------------------------------
step "cmake --install --strip into a temporary prefix"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
so_file=$(readlink "$prefix/$libdir/libpellory.so.1" || true)
expected_tree=$(printf '%s\n' bin/pellory include/pellory.h \
  "$libdir/cmake/Pellory/PelloryConfig.cmake" "$libdir/cmake/Pellory/PelloryConfigVersion.cmake" \
  "$libdir/cmake/Pellory/PelloryTargets-release.cmake" "$libdir/cmake/Pellory/PelloryTargets.cmake" \
  "$libdir/libpellory.a" "$libdir/libpellory.so" "$libdir/libpellory.so.1" "$libdir/$so_file" \
  "$libdir/pkgconfig/pellory.pc" share/doc/pellory/changelog.gz share/doc/pellory/copyright \
  share/man/man1/pellory.1.gz share/man/man3/pellory.3.gz | sort)
tree=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort)
[ "$tree" = "$expected_tree" ] || fail "installed: other files than expected:
$(diff <(printf '%s\n' "$expected_tree") <(printf '%s\n' "$tree"))"
check_binary "$prefix/bin/pellory" "installed"
echo "   bin/pellory: $(wc -c <"$prefix/bin/pellory") bytes, stripped"
check_library "installed" "$prefix/$libdir"
echo "   $libdir/$so_file: $(wc -c <"$prefix/$libdir/$so_file") bytes, stripped, exports the $(wc -l <<<"$api_functions") functions of pellory.h"
cmp -s "$prefix/include/pellory.h" "$header" || fail "installed: include/pellory.h is not the header"
check_manpages "installed" "$prefix/share"
check_copyright "installed" "$prefix/share/doc/pellory/copyright"
check_changelog "installed" "$prefix/share/doc/pellory/changelog.gz"
got=$(env PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig" PKG_CONFIG_PATH= pkg-config --variable=prefix pellory)
[ "$got" = "$prefix" ] || fail "installed: the prefix of pellory.pc is $got, not $prefix"

step "build examples/list_entries.c against the installed library"
check_pkg_config "installed" "$prefix"
check_cmake_consumer "installed" "$prefix"
echo "   pkg-config (C99, C11, C++, --static) and find_package (Pellory::pellory, Pellory::pellory_static)"

# --- 4. The Debian packages -----------------------------------------------------
step "cpack in $build"
arch=$(dpkg --print-architecture)
soversion=${so_file#libpellory.so.}
soversion=${soversion%%.*}
lib_package=libpellory$soversion
packages=(pellory "$lib_package" libpellory-dev)
deb() { echo "$build/${1}_${version}_${arch}.deb"; }
for p in "${packages[@]}"; do rm -f "$(deb "$p")"; done
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
for p in "${packages[@]}"; do
  [ -f "$(deb "$p")" ] || fail "cpack made no $(basename "$(deb "$p")")"
  echo "   $(basename "$(deb "$p")")"
done

step "dpkg-deb -I"
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
# Every shared library that FILE of PACKAGE needs must be named in Depends.
check_depends() {
  local package=$1 file=$2 needed lib pkg depends
  depends=$(field "$package" Depends)
  dpkg-deb --fsys-tarfile "$(deb "$package")" | tar -xO ".$file" >"$work/needs" ||
    fail "$package: no $file"
  needed=$(readelf -d "$work/needs" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  [ -n "$needed" ] || fail "$package: $file needs no library"
  for lib in $needed; do
    case $lib in
    libc.so.* | libm.so.* | ld-linux*) pkg=libc6 ;;
    libstdc++.so.6) pkg=libstdc++6 ;;
    libgcc_s.so.1) pkg=libgcc-s1 ;;
    *) pkg=$( (dpkg -S "*/$lib" 2>/dev/null || true) | awk -F: 'NR == 1 { print $1 }') ;;
    esac
    [ -n "$pkg" ] || fail "$package: $file needs $lib, which no installed package holds"
    grep -qwF "$pkg" <<<"$depends" || fail "$package: $file needs $lib, but Depends '$depends' lacks $pkg"
  done
}
for p in "${packages[@]}"; do
  [ "$(field "$p" Package)" = "$p" ] || fail "$p: Package is '$(field "$p" Package)'"
  [ "$(field "$p" Source)" = pellory ] || fail "$p: Source is '$(field "$p" Source)', not pellory"
  [ "$(field "$p" Version)" = "$version" ] || fail "$p: Version is '$(field "$p" Version)', not $version"
  [ "$(field "$p" Architecture)" = "$arch" ] || fail "$p: Architecture is '$(field "$p" Architecture)'"
  [ "$(field "$p" Priority)" = optional ] || fail "$p: Priority is '$(field "$p" Priority)'"
  grep -q '^[^<>]* <[^<>@]*@[^<>]*>$' <<<"$(field "$p" Maintainer)" ||
    fail "$p: Maintainer '$(field "$p" Maintainer)' is no name and address"
  [ "$(field "$p" Description | wc -l)" -ge 2 ] || fail "$p: the Description has no long text"
  [ -z "$(field "$p" Homepage)" ] || fail "$p: the package names a Homepage"
done
[ "$(field pellory Section)" = utils ] || fail "pellory: Section is '$(field pellory Section)'"
[ "$(field "$lib_package" Section)" = libs ] || fail "$lib_package: Section is '$(field "$lib_package" Section)'"
[ "$(field libpellory-dev Section)" = libdevel ] ||
  fail "libpellory-dev: Section is '$(field libpellory-dev Section)'"
# The synopses differ.
[ "$(for p in "${packages[@]}"; do field "$p" Description | head -n 1; done | sort -u | wc -l)" -eq 3 ] ||
  fail "two packages have the same synopsis"
grep -q 'libc6' <<<"$(field pellory Depends)" || fail "pellory: Depends '$(field pellory Depends)' lacks libc6"
check_depends pellory /usr/bin/pellory
! grep -q libpellory <<<"$(field pellory Depends)" || fail "pellory depends on the library's package"
check_depends "$lib_package" "/usr/$libdir/$so_file"
[ "$(field libpellory-dev Depends)" = "$lib_package (= $version)" ] ||
  fail "libpellory-dev: Depends is '$(field libpellory-dev Depends)', not '$lib_package (= $version)'"

# The control files: the library's package gets the ldconfig trigger, a
# shlibs and a symbols file that lists exactly what the library exports,
# and no maintainer script.
control_files() { dpkg-deb --ctrl-tarfile "$(deb "$1")" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' '; }
[ "$(control_files pellory)" = "control md5sums " ] || fail "pellory: control files $(control_files pellory)"
[ "$(control_files libpellory-dev)" = "control md5sums " ] ||
  fail "libpellory-dev: control files $(control_files libpellory-dev)"
[ "$(control_files "$lib_package")" = "control md5sums shlibs symbols triggers " ] ||
  fail "$lib_package: control files $(control_files "$lib_package")"
dpkg-deb -e "$(deb "$lib_package")" "$work/control"
[ "$(cat "$work/control/triggers")" = "activate-noawait ldconfig" ] ||
  fail "$lib_package: triggers is: $(cat "$work/control/triggers")"
[ "$(cat "$work/control/shlibs")" = "libpellory $soversion $lib_package (>= $version)" ] ||
  fail "$lib_package: shlibs is: $(cat "$work/control/shlibs")"
[ "$(sed -n 1p "$work/control/symbols")" = "libpellory.so.$soversion $lib_package #MINVER#" ] ||
  fail "$lib_package: the symbols file starts with: $(sed -n 1p "$work/control/symbols")"
grep -qx '\* Build-Depends-Package: libpellory-dev' "$work/control/symbols" ||
  fail "$lib_package: the symbols file names no Build-Depends-Package"
listed=$(sed -n 's/^ \([^ ]*\) \(.*\)$/\1 \2/p' "$work/control/symbols" | sort)
dpkg-deb --fsys-tarfile "$(deb "$lib_package")" | tar -xO "./usr/$libdir/$so_file" >"$work/packaged.so"
exported=$(nm -D --defined-only --with-symbol-versions "$work/packaged.so" |
  awk '{ sub(/@@/, "@", $3); if ($3 !~ /@/) $3 = $3 "@" $3; print $3 " '"$version"'" }' | sort)
[ "$listed" = "$exported" ] || fail "$lib_package: the symbols file lists other symbols than the library exports:
$(diff <(printf '%s\n' "$listed") <(printf '%s\n' "$exported"))"

step "dpkg-deb -c"
# Checks that PACKAGE holds exactly the files (and links) listed, each a
# file readable by all (or the program, executable) owned by root.
check_contents() {
  local package=$1 contents files expected f
  shift
  contents=$(dpkg-deb -c "$(deb "$package")")
  files=$(awk '$1 !~ /^d/ { print $6 }' <<<"$contents" | sort)
  expected=$(printf './usr/%s\n' "$@" | sort)
  [ "$files" = "$expected" ] || fail "$package holds other files than expected:
$(diff <(printf '%s\n' "$expected") <(printf '%s\n' "$files"))"
  for f in $files; do
    case $f in
    ./usr/bin/*) grep -q "^-rwxr-xr-x root/root .* ${f//./\\.}\$" <<<"$contents" ||
      fail "$package: $f is not an executable owned by root" ;;
    *.so | *.so.1) grep -q "^lrwxrwxrwx root/root .* ${f//./\\.} -> " <<<"$contents" ||
      fail "$package: $f is not a link" ;;
    *) grep -q "^-rw-r--r-- root/root .* ${f//./\\.}\$" <<<"$contents" ||
      fail "$package: $f is not a file readable by all and owned by root" ;;
    esac
  done
}
check_contents pellory bin/pellory share/doc/pellory/changelog.gz share/doc/pellory/copyright \
  share/man/man1/pellory.1.gz
check_contents "$lib_package" "$libdir/libpellory.so.$soversion" "$libdir/$so_file" \
  "share/doc/$lib_package/changelog.gz" "share/doc/$lib_package/copyright"
check_contents libpellory-dev include/pellory.h "$libdir/cmake/Pellory/PelloryConfig.cmake" \
  "$libdir/cmake/Pellory/PelloryConfigVersion.cmake" "$libdir/cmake/Pellory/PelloryTargets-release.cmake" \
  "$libdir/cmake/Pellory/PelloryTargets.cmake" "$libdir/libpellory.a" "$libdir/libpellory.so" \
  "$libdir/pkgconfig/pellory.pc" share/doc/libpellory-dev/changelog.gz share/doc/libpellory-dev/copyright \
  share/man/man3/pellory.3.gz

step "dpkg-deb -x, run the packaged binary, build against the packaged library"
unpacked=$work/deb
for p in "${packages[@]}"; do dpkg-deb -x "$(deb "$p")" "$unpacked"; done
check_binary "$unpacked/usr/bin/pellory" "packaged"
echo "   /usr/bin/pellory: $(wc -c <"$unpacked/usr/bin/pellory") bytes, stripped"
check_library "packaged" "$unpacked/usr/$libdir"
echo "   /usr/$libdir/$so_file: $(wc -c <"$unpacked/usr/$libdir/$so_file") bytes, stripped"
cmp -s "$unpacked/usr/include/pellory.h" "$header" || fail "packaged: /usr/include/pellory.h is not the header"
check_manpages "packaged" "$unpacked/usr/share"
for p in "${packages[@]}"; do
  check_copyright "packaged" "$unpacked/usr/share/doc/$p/copyright"
  check_changelog "packaged" "$unpacked/usr/share/doc/$p/changelog.gz"
done
got=$(env PKG_CONFIG_LIBDIR="$unpacked/usr/$libdir/pkgconfig" PKG_CONFIG_PATH= pkg-config --variable=prefix pellory)
[ "$got" = /usr ] || fail "packaged: the prefix of pellory.pc is $got, not /usr"
check_pkg_config "packaged" "$unpacked/usr" "$unpacked/usr"
check_cmake_consumer "packaged" "$unpacked/usr"
echo "   pkg-config (C99, C11, C++, --static) and find_package (Pellory::pellory, Pellory::pellory_static)"

# --- 5. lintian ---------------------------------------------------------------
# lintian warns on its standard error when run as root (CI is); nothing else
# may be there.
for p in "${packages[@]}"; do
  step "lintian $(basename "$(deb "$p")")"
  rc=0
  lintian --fail-on error,warning "$(deb "$p")" >"$work/lintian.out" 2>"$work/lintian.err" || rc=$?
  err=$(grep -v '^running with root privileges is not recommended!$' "$work/lintian.err" || true)
  if [ "$rc" -ne 0 ] || [ -s "$work/lintian.out" ] || [ -n "$err" ]; then
    cat "$work/lintian.out" >&2
    [ -z "$err" ] || printf '%s\n' "$err" >&2
    fail "lintian reports problems for $p (exit status $rc)"
  fi
  notes=$(lintian -I --pedantic "$(deb "$p")" 2>/dev/null) || true
  [ -z "$notes" ] || sed 's/^/   lintian -I --pedantic: /' <<<"$notes"
done

echo "check-package: all checks passed ($(for p in "${packages[@]}"; do basename "$(deb "$p")"; done | tr '\n' ' '| sed 's/ $//'))"
