#!/usr/bin/env bash
# Builds a CMake preset and runs its tests, printing a short report.
#
#   tools/run-tests.sh PRESET                   configure, build, run the tests
#   tools/run-tests.sh --build PRESET [TARGET]  configure and build only
#
# The whole output of each step goes to build/PRESET/{configure,build,test}.log.
# On success the report is a line per step and ctest's closing lines (the
# count of tests, how many failed, the total time). A step that fails prints
# its log instead: the compiler's messages without the progress lines, or
# every failed test's own output in full (ctest --output-on-failure) without
# the lines of the tests that passed. The exit status is that of the step.
set -euo pipefail
cd "$(dirname "$0")/.."

tests=1
if [ "${1:-}" = --build ]; then
  tests=0
  shift
fi
if [ $# -lt 1 ]; then
  echo "usage: tools/run-tests.sh [--build] PRESET [TARGET...]" >&2
  exit 2
fi
preset=$1
shift
dir=build/$preset
mkdir -p "$dir"

# Configure. stdout only repeats the preset's settings and CMake's status
# lines; what CMake writes to stderr (warnings, and notes such as the fuzz
# targets being left out) is shown.
if ! cmake --preset "$preset" >"$dir/configure.log" 2>"$dir/configure.err"; then
  cat "$dir/configure.log" "$dir/configure.err"
  echo "run-tests: configuring $preset failed" >&2
  exit 1
fi
cat "$dir/configure.err"

# Build.
target_args=()
[ $# -gt 0 ] && target_args=(--target "$@")
if ! cmake --build --preset "$preset" "${target_args[@]}" >"$dir/build.log" 2>&1; then
  grep -Ev '^\[[0-9]+/[0-9]+\] ' "$dir/build.log" || true
  echo "run-tests: building $preset failed (log: $dir/build.log)" >&2
  exit 1
fi
# Ninja numbers its steps; the check of the globbed test sources is none.
steps=$(grep -E '^\[[0-9]+/[0-9]+\] ' "$dir/build.log" | grep -cv 'Re-checking globbed directories' || true)
what=${*:-everything}
if [ "$steps" -eq 0 ]; then
  echo "== $preset: $what up to date"
else
  echo "== $preset: built $what ($steps build steps)"
fi
[ $tests -eq 1 ] || exit 0

# Test.
status=0
ctest --preset "$preset" >"$dir/test.log" 2>&1 || status=$?
echo "== $preset: tests (log: $dir/test.log)"
# ctest prints two lines for every test ("Start N: name", then "k/n Test #N:
# name ... Passed  t sec"); what is left is the output of the tests that
# failed and ctest's closing lines.
grep -Ev '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$|^Test project ' \
  "$dir/test.log" | sed '/./,$!d' || true
exit $status
