#!/usr/bin/env bash
# The whole-process benchmark: Pellory against the tools a user would
# otherwise reach for, side by side on the same data. See bench/README.md.
#
#   bench/run.sh [--quick]
#
# --quick: small inputs and one run of each command, to prove that everything
# builds and starts. Environment: BENCH_RUNS (runs of each command, default
# 7), BENCH_CPU (the CPU to pin to; default the idlest one), BENCH_TMPDIR
# (where the temporary directory goes; default /dev/shm when it is there),
# BENCH_BUILD_DIR (default build/bench), BENCH_MICRO=0 (skip the
# micro-benchmarks).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
case "${1:-}" in
--quick) quick=1 ;;
"") ;;
*)
  echo "usage: bench/run.sh [--quick]" >&2
  exit 2
  ;;
esac

die() {
  echo "bench: $*" >&2
  exit 1
}

for tool in cmake taskset compress tar cp cat cmp diff awk; do
  command -v "$tool" >/dev/null || die "$tool is needed (tools/install-deps.sh installs it)"
done

# --- Build ------------------------------------------------------------------
build=${BENCH_BUILD_DIR:-$root/build/bench}
targets=(pellory bench_inputs bench_timer pellory_micro)
echo "== building ($build)"
if [[ -z ${BENCH_BUILD_DIR:-} ]] && (cd "$root" && cmake --list-presets 2>/dev/null | grep -q '"bench"'); then
  (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target "${targets[@]}")
else
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPELLORY_BENCHMARKS=ON -DPELLORY_TESTS=ON >/dev/null
  cmake --build "$build" --target "${targets[@]}"
fi
pellory=$build/pellory
inputs=$build/bench_inputs
timer=$build/bench_timer
micro=$build/pellory_micro
for f in "$pellory" "$inputs" "$timer" "$micro"; do
  [[ -x $f ]] || die "$f was not built"
done

# --- Sizes ------------------------------------------------------------------
if ((quick)); then
  corpus_size=$((1 << 20))
  listing_count=1000
  many_count=100
  runs=1
else
  corpus_size=$((64 << 20))
  listing_count=100000
  many_count=10000
  runs=${BENCH_RUNS:-7}
  ((runs >= 5)) || die "BENCH_RUNS must be at least 5"
fi

# --- The CPU ----------------------------------------------------------------
# The CPU with the most idle time over two seconds, among those this process
# may run on; CPU 0 only if nothing else is as idle.
pick_cpu() {
  local before after
  before=$(grep '^cpu[0-9]' /proc/stat)
  sleep 2
  after=$(grep '^cpu[0-9]' /proc/stat)
  paste <(echo "$before") <(echo "$after") | awk '{
      n = (NF) / 2; total = 0
      for (i = 2; i <= n; i++) total += $(n + i) - $i
      idle = ($(n + 5) - $5) + ($(n + 6) - $6)
      cpu = substr($1, 4)
      printf "%s %.4f\n", cpu, (total > 0 ? idle / total : 0)
    }' | sort -k2,2nr -k1,1nr | while read -r cpu idle; do
    if taskset -c "$cpu" true 2>/dev/null; then
      echo "$cpu $idle"
      break
    fi
  done
}
if [[ -n ${BENCH_CPU:-} ]]; then
  cpu=$BENCH_CPU
  cpu_idle="?"
else
  read -r cpu cpu_idle < <(pick_cpu)
fi
pin() { taskset -c "$cpu" "$@"; }
busy_warning=""
if [[ $cpu_idle != "?" ]] && awk -v i="$cpu_idle" 'BEGIN { exit !(i < 0.9) }'; then
  busy_warning="(the idlest CPU was busy $(awk -v i="$cpu_idle" 'BEGIN { printf "%d", (1 - i) * 100 }')% of the time: the figures are disturbed)"
fi

# --- Temporary directory ----------------------------------------------------
base=${BENCH_TMPDIR:-}
if [[ -z $base ]]; then
  if [[ -d /dev/shm && -w /dev/shm ]]; then base=/dev/shm; else base=${TMPDIR:-/tmp}; fi
fi
work=$(mktemp -d "$base/pellory-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
in=$work/in
scratch=$work/scratch
mkdir -p "$in" "$scratch"

echo "== machine: $(nproc) CPUs, load:$(uptime | sed 's/.*load average://')"
echo "== pinned to CPU $cpu (idle fraction over the last two seconds: $cpu_idle) $busy_warning"
echo "== temporary directory $work ($(stat -f -c %T "$work"))"

# --- Inputs -----------------------------------------------------------------
echo "== making inputs (corpus $corpus_size bytes, $listing_count + $many_count entries)"
"$inputs" corpus "$corpus_size" "$in/corpus.bin"
"$inputs" rle "$in/corpus.bin" "$in/corpus.rle"
# The LZW code streams come from compress itself. compress exits with 2 when
# its output is no smaller than its input, which is no error here.
compress -b13 -c "$in/corpus.bin" >"$in/c13.Z" || [[ $? == 2 ]]
compress -b12 -c "$in/corpus.rle" >"$in/r12.Z" || [[ $? == 2 ]]
"$inputs" lzw 9 "$in/corpus.bin" "$in/c13.Z" "$in/squash.arc"
"$inputs" lzw 8 "$in/corpus.bin" "$in/r12.Z" "$in/crunch.arc"
"$inputs" archive 2 "$in/corpus.bin" "$in/stored.arc"
"$inputs" archive 4 "$in/corpus.bin" "$in/squeeze.arc"
"$inputs" listing "$listing_count" "$in/listing.arc"
"$inputs" many "$many_count" "$in/many.arc" "$in/files"
(cd "$in/files" && find . -type f -printf '%P\n' | sort | tar -cf "$in/many.tar" -T -)

size() { stat -c %s "$1"; }
corpus_bytes=$(size "$in/corpus.bin")
rle_bytes=$(size "$in/corpus.rle")
listing_bytes=$(size "$in/listing.arc")
many_bytes=$(find "$in/files" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')

# --- Timing -----------------------------------------------------------------
# Every command runs in a fresh empty directory $scratch/d, made and removed
# outside the timed part. measure TIMES RSS [timer options] -- COMMAND...
fresh() {
  rm -rf "$scratch/d"
  mkdir "$scratch/d"
}
measure() {
  local -n times_=$1 rss_=$2
  shift 2
  fresh
  local line t m s
  line=$(pin "$timer" "$@")
  read -r t m s <<<"$line"
  [[ $s == 0 ]] || die "exit status $s from: $*"
  times_+=("$t")
  rss_+=("$m")
}

# Checks, once and untimed, that a command makes the expected output; this
# run also warms the caches. check_run EXPECTED WHAT [timer options] -- COMMAND...
# WHAT is the name of the file in the directory to compare with EXPECTED,
# "dir" to compare the whole directory with the directory EXPECTED, or "none".
check_run() {
  local expected=$1 what=$2
  shift 2
  fresh
  local line
  line=$(pin "$timer" --stdout "$scratch/messages" "$@")
  [[ $line == *" 0" ]] || die "exit status ${line##* } from: $*"
  if grep -qE 'fails CRC|Fatal|Unknown|Old packing|bad header|Bad header' "$scratch/messages"; then
    cat "$scratch/messages" >&2
    die "Pellory complained: $*"
  fi
  if [[ $what == dir ]]; then
    diff -rq "$expected" "$scratch/d" >/dev/null || die "wrong files from: $*"
  elif [[ $what != none ]]; then
    cmp -s "$expected" "$scratch/d/$what" || die "wrong $what from: $*"
  fi
}

# median min max of the numbers on standard input
stats() {
  sort -g | awk '{ v[NR] = $1 } END {
      m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.6g %.6g %.6g\n", m, v[1], v[NR] }'
}
median() { printf '%s\n' "$@" | stats | awk '{print $1}'; }
mbps() { awk -v b="$1" -v t="$2" 'BEGIN { printf "%.1f", b / t / 1e6 }'; }
ms() { awk -v t="$1" 'BEGIN { printf "%.1f", t * 1e3 }'; }

summary=()
# report NAME BAR PEER_NAME PELLORY_BYTES PEER_BYTES (times in P_T and Q_T)
report() {
  local name=$1 bar=$2 peer=$3 pbytes=$4 qbytes=$5
  local i ratios=() pm qm line
  for i in "${!P_T[@]}"; do
    ratios+=("$(awk -v a="${P_T[$i]}" -v b="${Q_T[$i]}" 'BEGIN { printf "%.6f", a / b }')")
  done
  read -r rmed rmin rmax < <(printf '%s\n' "${ratios[@]}" | stats)
  pm=$(median "${P_T[@]}")
  qm=$(median "${Q_T[@]}")
  local met
  met=$(awk -v r="$rmed" -v b="$bar" 'BEGIN { print (r <= b) ? "met" : "NOT met" }')
  line=$(printf '%-10s ratio %5.3f (%5.3f..%5.3f)  pellory %7s MB/s %8s ms  %-11s %7s MB/s %8s ms  bar <= %s: %s' \
    "$name" "$rmed" "$rmin" "$rmax" "$(mbps "$pbytes" "$pm")" "$(ms "$pm")" \
    "$peer" "$(mbps "$qbytes" "$qm")" "$(ms "$qm")" "$bar" "$met")
  echo "$line"
  summary+=("$line")
}

# pair NAME: runs pellory_NAME and peer_NAME alternately, $runs times each.
pair() {
  P_T=() P_R=() Q_T=() Q_R=()
  local i
  for ((i = 0; i < runs; i++)); do
    "pellory_$1"
    "peer_$1"
  done
}

echo "== runs of each command: $runs"

# squash: one squashed entry vs compress -d of the same 13-bit code stream.
pellory_squash() { measure P_T P_R --cwd "$scratch/d" -- "$pellory" x "$in/squash.arc"; }
peer_squash() { measure Q_T Q_R --stdout "$scratch/d/corpus.out" -- compress -d -c "$in/c13.Z"; }
check_run "$in/corpus.bin" CORPUS.BIN --cwd "$scratch/d" -- "$pellory" x "$in/squash.arc"
check_run "$in/corpus.bin" corpus.out --stdout "$scratch/d/corpus.out" -- compress -d -c "$in/c13.Z"
pair squash
report squash 0.4 "compress -d" "$corpus_bytes" "$corpus_bytes"
squash_p_rss=("${P_R[@]}") squash_q_rss=("${Q_R[@]}")

# crunch: one crunched entry vs compress -d of the same 12-bit code stream
# (which gives the run-length encoded data, not the corpus itself).
pellory_crunch() { measure P_T P_R --cwd "$scratch/d" -- "$pellory" x "$in/crunch.arc"; }
peer_crunch() { measure Q_T Q_R --stdout "$scratch/d/corpus.out" -- compress -d -c "$in/r12.Z"; }
check_run "$in/corpus.bin" CORPUS.BIN --cwd "$scratch/d" -- "$pellory" x "$in/crunch.arc"
check_run "$in/corpus.rle" corpus.out --stdout "$scratch/d/corpus.out" -- compress -d -c "$in/r12.Z"
pair crunch
report crunch 0.5 "compress -d" "$corpus_bytes" "$rle_bytes"

# stored: one stored entry vs cp of the corpus file.
pellory_stored() { measure P_T P_R --cwd "$scratch/d" -- "$pellory" x "$in/stored.arc"; }
peer_stored() { measure Q_T Q_R -- cp "$in/corpus.bin" "$scratch/d/corpus.out"; }
check_run "$in/corpus.bin" CORPUS.BIN --cwd "$scratch/d" -- "$pellory" x "$in/stored.arc"
check_run "$in/corpus.bin" corpus.out -- cp "$in/corpus.bin" "$scratch/d/corpus.out"
pair stored
report stored 2.0 "cp" "$corpus_bytes" "$corpus_bytes"

# listing: the table of many small stored entries vs cat of the archive.
# MB/s here are bytes of the archive read per second.
pellory_listing() { measure P_T P_R --cwd "$scratch/d" -- "$pellory" l "$in/listing.arc"; }
peer_listing() { measure Q_T Q_R -- cat "$in/listing.arc"; }
check_run none none --cwd "$scratch/d" -- "$pellory" l "$in/listing.arc"
grep -q "$(printf 'L%06d.DAT' $((listing_count - 1)))" "$scratch/messages" ||
  die "the listing lacks the last entry"
pair listing
report listing 2.0 "cat" "$listing_bytes" "$listing_bytes"

# many files: small entries of mixed methods vs tar -xf of the same files.
tar_x=(tar --no-same-owner --no-same-permissions -xf "$in/many.tar")
pellory_many() { measure P_T P_R --cwd "$scratch/d" -- "$pellory" x "$in/many.arc"; }
peer_many() { measure Q_T Q_R --cwd "$scratch/d" -- "${tar_x[@]}"; }
check_run "$in/files" dir --cwd "$scratch/d" -- "$pellory" x "$in/many.arc"
check_run "$in/files" dir --cwd "$scratch/d" -- "${tar_x[@]}"
pair many
report "many files" 1.0 "tar -xf" "$many_bytes" "$many_bytes"

# squeeze: one squeezed entry; there is no peer.
P_T=() P_R=()
check_run "$in/corpus.bin" CORPUS.BIN --cwd "$scratch/d" -- "$pellory" x "$in/squeeze.arc"
for ((i = 0; i < runs; i++)); do
  measure P_T P_R --cwd "$scratch/d" -- "$pellory" x "$in/squeeze.arc"
done
pm=$(median "${P_T[@]}")
line=$(printf '%-10s                              pellory %7s MB/s %8s ms  (no peer)' squeeze \
  "$(mbps "$corpus_bytes" "$pm")" "$(ms "$pm")")
echo "$line"
summary+=("$line")

# Peak memory of the squash case.
prss=$(median "${squash_p_rss[@]}")
qrss=$(median "${squash_q_rss[@]}")
line=$(awk -v p="$prss" -v q="$qrss" 'BEGIN {
    r = p / q
    printf "%-10s ratio %5.3f  pellory %d KB  compress -d %d KB (max RSS, squash case)  bar <= 2.0: %s",
      "peak RSS", r, p, q, (r <= 2.0) ? "met" : "NOT met" }')
echo "$line"
summary+=("$line")
rm -rf "$scratch/d"

# --- Micro-benchmarks -------------------------------------------------------
if [[ ${BENCH_MICRO:-1} != 0 ]]; then
  echo "== micro-benchmarks"
  if ((quick)); then
    pin "$micro" --benchmark_min_time=0.01
  else
    pin "$micro" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
  fi
fi

echo
echo "== summary (load at the end:$(uptime | sed 's/.*load average://'); CPU $cpu) $busy_warning"
if ((quick)); then
  echo "(quick run: small inputs and one run each; the figures mean nothing)"
fi
printf '%s\n' "${summary[@]}"
