#!/usr/bin/env bash
# Checks what a user gets: the manual page, `cmake --install`, and the Debian
# package.
#
#   tools/check-package.sh [BUILD_DIR]      (default: build/package)
#
# 1. Configures BUILD_DIR when it holds no CMake cache yet, and builds it.
# 2. Lints the manual page the build made from man/pellory.1 with mandoc and
#    groff (any warning fails); its .TH line names the version.
# 3. Installs into a temporary prefix with `cmake --install --strip`, as the
#    README does: bin/pellory must be stripped, hardened (every source
#    compiled with -fstack-protector-strong and -D_FORTIFY_SOURCE=2, linked
#    with -z relro -z now) and without a .comment section, show the version
#    in its banner, list and extract the example archive; `man` must show the
#    page; share/doc/pellory/copyright must be LICENSE; share/doc/pellory/
#    changelog.gz must be NEWS in Debian's changelog format, gzipped with no
#    name or time in it, its newest entry this version.
# 4. Builds pellory_VERSION_ARCH.deb with cpack in BUILD_DIR, inspects it with
#    dpkg-deb -I and -c, unpacks it with dpkg-deb -x and checks the packaged
#    files the same way.
# 5. Runs lintian on the package: any error or warning fails, and so does any
#    line it prints at its default level. Its info and pedantic tags are shown
#    (lintian -I --pedantic) without failing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/package}
case $build in /*) ;; *) build=$root/$build ;; esac
example=$root/examples/EXAMPLE.ARC
license=$root/LICENSE

step() { echo "== $*"; }
fail() { echo "check-package: FAILED: $*" >&2; exit 1; }

./tools/install-deps.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- 1. Build -----------------------------------------------------------------
step "build in $build"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLORY_TESTS=OFF >/dev/null
fi
cmake --build "$build" >/dev/null
version=$(sed -n 's/^PELLORY_VERSION:INTERNAL=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no PELLORY_VERSION in $build/CMakeCache.txt"
manpage=$build/man/pellory.1
changelog=$build/doc/changelog

# --- 2. The manual page -------------------------------------------------------
step "lint the manual page ($manpage)"
if ! out=$(mandoc -T lint -W warning "$manpage" 2>&1) || [ -n "$out" ]; then
  printf '%s\n' "$out" >&2
  fail "mandoc -T lint -W warning reports problems"
fi
out=$(groff -ww -z -man "$manpage" 2>&1) || fail "groff failed: $out"
[ -z "$out" ] || { printf '%s\n' "$out" >&2; fail "groff -ww -z -man warns"; }
grep -q "^\.TH PELLORY 1 .* \"Pellory $version\"" "$manpage" ||
  fail "the .TH line of the manual page does not name Pellory $version"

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

# Renders the page with man; fails on an error, a warning or an empty page.
check_man() {
  local what=$1
  shift
  local out err
  out=$(MANWIDTH=80 man "$@" 2>"$work/man.err") || fail "$what: man $* failed: $(cat "$work/man.err")"
  err=$(cat "$work/man.err")
  [ -z "$err" ] || fail "$what: man $* warns: $err"
  grep -q '^PELLORY(1)' <<<"$out" || fail "$what: man $* shows no PELLORY(1) page"
  grep -q '^DIAGNOSTICS' <<<"$out" || fail "$what: man $* shows no DIAGNOSTICS section"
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

check_compile_flags

# --- 3. cmake --install into a temporary prefix --------------------------------
step "cmake --install --strip into a temporary prefix"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
check_binary "$prefix/bin/pellory" "installed"
echo "   bin/pellory: $(wc -c <"$prefix/bin/pellory") bytes, stripped"
page=$prefix/share/man/man1/pellory.1.gz
[ -f "$page" ] || fail "installed: no $page"
cmp -s <(gzip -dc "$page") "$manpage" || fail "installed: $page is not the built manual page"
check_copyright "installed" "$prefix/share/doc/pellory/copyright"
check_changelog "installed" "$prefix/share/doc/pellory/changelog.gz"
check_man "installed" -l "$page"
check_man "installed" -M "$prefix/share/man" 1 pellory

# --- 4. The Debian package ------------------------------------------------------
step "cpack in $build"
arch=$(dpkg --print-architecture)
deb=$build/pellory_${version}_${arch}.deb
rm -f "$deb"
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
[ -f "$deb" ] || fail "cpack made no $(basename "$deb")"
echo "   $(basename "$deb")"

step "dpkg-deb -I"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = pellory ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ "$(field Priority)" = optional ] || fail "Priority is '$(field Priority)'"
grep -q '^[^<>]* <[^<>@]*@[^<>]*>$' <<<"$(field Maintainer)" || fail "Maintainer '$(field Maintainer)' is no name and address"
grep -q 'libc6' <<<"$(field Depends)" || fail "Depends '$(field Depends)' lacks libc6"
# Every shared library the packaged binary needs must be named in Depends.
needed=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/pellory >"$work/pellory.deb-bin" &&
  readelf -d "$work/pellory.deb-bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in $needed; do
  case $lib in
  libc.so.* | libm.so.* | ld-linux*) pkg=libc6 ;;
  libstdc++.so.6) pkg=libstdc++6 ;;
  libgcc_s.so.1) pkg=libgcc-s1 ;;
  *) pkg=$( (dpkg -S "*/$lib" 2>/dev/null || true) | awk -F: 'NR == 1 { print $1 }') ;;
  esac
  [ -n "$pkg" ] || fail "the binary needs $lib, which no installed package holds"
  grep -qwF "$pkg" <<<"$(field Depends)" || fail "the binary needs $lib, but Depends '$(field Depends)' lacks $pkg"
done
[ "$(field Description | wc -l)" -ge 2 ] || fail "the Description has no long text"
[ -z "$(field Homepage)" ] || fail "the package names a Homepage"

step "dpkg-deb -c"
contents=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ { print $6 }' <<<"$contents" | sort)
expected=$(printf '%s\n' ./usr/bin/pellory ./usr/share/doc/pellory/changelog.gz \
  ./usr/share/doc/pellory/copyright ./usr/share/man/man1/pellory.1.gz)
[ "$files" = "$expected" ] || fail "the package holds other files than expected:
$files"
grep -q '^-rwxr-xr-x root/root .* \./usr/bin/pellory$' <<<"$contents" ||
  fail "/usr/bin/pellory is not an executable owned by root"
for f in ./usr/share/doc/pellory/changelog.gz ./usr/share/doc/pellory/copyright \
  ./usr/share/man/man1/pellory.1.gz; do
  grep -q "^-rw-r--r-- root/root .* ${f//./\\.}\$" <<<"$contents" ||
    fail "$f is not a file readable by all and owned by root"
done

step "dpkg-deb -x and run the packaged binary"
unpacked=$work/deb
dpkg-deb -x "$deb" "$unpacked"
check_binary "$unpacked/usr/bin/pellory" "packaged"
echo "   /usr/bin/pellory: $(wc -c <"$unpacked/usr/bin/pellory") bytes, stripped"
cmp -s <(gzip -dc "$unpacked/usr/share/man/man1/pellory.1.gz") "$manpage" ||
  fail "packaged: the manual page is not the built one"
check_copyright "packaged" "$unpacked/usr/share/doc/pellory/copyright"
check_changelog "packaged" "$unpacked/usr/share/doc/pellory/changelog.gz"
check_man "packaged" -l "$unpacked/usr/share/man/man1/pellory.1.gz"

# --- 5. lintian ---------------------------------------------------------------
# lintian warns on its standard error when run as root (CI is); nothing else
# may be there.
step "lintian"
rc=0
lintian --fail-on error,warning "$deb" >"$work/lintian.out" 2>"$work/lintian.err" || rc=$?
err=$(grep -v '^running with root privileges is not recommended!$' "$work/lintian.err" || true)
if [ "$rc" -ne 0 ] || [ -s "$work/lintian.out" ] || [ -n "$err" ]; then
  cat "$work/lintian.out" >&2
  [ -z "$err" ] || printf '%s\n' "$err" >&2
  fail "lintian reports problems (exit status $rc)"
fi
notes=$(lintian -I --pedantic "$deb" 2>/dev/null) || true
[ -z "$notes" ] || sed 's/^/   lintian -I --pedantic: /' <<<"$notes"

echo "check-package: all checks passed ($(basename "$deb"))"
