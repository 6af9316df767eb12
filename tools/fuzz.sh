#!/usr/bin/env bash
# Fuzzes Pellory: tools/fuzz.sh SECONDS [TARGET...]
#
# Builds the libFuzzer targets (clang, ASan + UBSan, in build/fuzz), writes
# the seed corpora, and runs each TARGET (default: every fuzz/*_fuzz.cpp) for
# SECONDS, all at once, one process each. The corpora grow in
# build/fuzz/corpus-TARGET and are kept for the next run; what a target finds
# (crash-*, leak-*, timeout-*, oom-*) goes to build/fuzz/findings-TARGET/ and
# its log to build/fuzz/log-TARGET.txt. Exits non-zero when any target found
# something.
#
# Environment:
#   FUZZ_JOBS=N   N processes per target (libFuzzer's fork mode), default 1
#   FUZZ_FLAGS=.. extra libFuzzer flags
#
# Any input that takes longer than a second is a finding (-timeout=1), as is
# a run that needs more than 2 GB (-rss_limit_mb=2048) or leaks.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: tools/fuzz.sh SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
jobs=${FUZZ_JOBS:-1}
build=build/fuzz

./tools/install-deps.sh
if grep -q '"name": *"fuzz"' CMakePresets.json 2>/dev/null; then
  cmake --preset fuzz >/dev/null
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPELLORY_FUZZ=ON -DPELLORY_TESTS=ON -DPELLORY_WERROR=ON >/dev/null
fi
cmake --build "$build" --target fuzzers
# The build leaves the targets out where clang has no libFuzzer runtime.
if [ ! -x "$build/make_seeds" ]; then
  echo "tools/fuzz.sh: no fuzz targets were built (see the configure note above)" >&2
  exit 1
fi

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$f" .cpp)")
  done
fi

rm -rf "$build/seeds"
"$build/make_seeds" "$build/seeds"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

pids=()
for t in "${targets[@]}"; do
  bin="$build/$t"
  if [ ! -x "$bin" ]; then
    echo "no fuzz target $t" >&2
    exit 2
  fi
  corpus="$build/corpus-$t"
  findings="$build/findings-$t"
  seeds="$build/seeds/$t"
  [ -d "$seeds" ] || seeds="$build/seeds/raw"
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings"
  flags=(-timeout=1 -rss_limit_mb=2048 -detect_leaks=1 -max_len=16384
    -max_total_time="$seconds" -dict=fuzz/seeds/pellory.dict
    -artifact_prefix="$findings/" -print_final_stats=1)
  if [ "$jobs" -gt 1 ]; then
    flags+=(-fork="$jobs" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
  fi
  # shellcheck disable=SC2086
  "$bin" "${flags[@]}" ${FUZZ_FLAGS:-} "$corpus" "$seeds" >"$build/log-$t.txt" 2>&1 &
  pids+=($!)
  echo "fuzzing $t for $seconds s ($jobs process(es)), log in $build/log-$t.txt"
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if ! wait "${pids[$i]}"; then
    status=1
  fi
  found=$(find "$build/findings-$t" -type f | wc -l)
  summary=$(grep -a -E '((DONE|pulse|NEW|REDUCE|INITED).*|^#[0-9]+: )cov:' "$build/log-$t.txt" | tail -1 || true)
  echo "$t: ${summary:-no coverage line}"
  if [ "$found" -gt 0 ]; then
    status=1
    echo "$t: $found finding(s) in $build/findings-$t:"
    find "$build/findings-$t" -type f | sed 's/^/  /'
    grep -a -E 'ERROR|SUMMARY|fuzz check failed|runtime error' "$build/log-$t.txt" | head -5 | sed 's/^/  /'
  fi
done
exit $status
