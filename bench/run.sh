#!/usr/bin/env bash
# The whole-process benchmark: Pellory against the tools a user would
# otherwise reach for, side by side on the same data, extracting into a
# directory on the disk file system and into one on tmpfs. See
# bench/README.md.
#
#   bench/run.sh [--quick] [--dir DIR]
#
# --quick: small inputs and one run of each command, to prove that everything
# builds and starts. --dir DIR: extract into a temporary directory made in DIR
# (default: one in the build directory, on the working tree's file system).
# Environment: BENCH_RUNS (runs of each command, default 7), BENCH_CPU (the
# CPU to pin to; default the idlest one), BENCH_TMPDIR (where the inputs and
# the tmpfs directory go; default /dev/shm when it is there), BENCH_BUILD_DIR
# (default build/bench), BENCH_PLACES (default "disk tmpfs"), BENCH_MICRO=0
# (skip the micro-benchmarks).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
disk_parent=""
usage() {
  echo "usage: bench/run.sh [--quick] [--dir DIR]" >&2
  exit 2
}
while (($# > 0)); do
  case "$1" in
  --quick) quick=1 ;;
  --dir)
    (($# >= 2)) || usage
    disk_parent=$2
    shift
    ;;
  *) usage ;;
  esac
  shift
done

die() {
  echo "bench: $*" >&2
  exit 1
}

for tool in cmake taskset compress tar cp cat cmp diff awk stat; do
  command -v "$tool" >/dev/null || die "$tool is needed (tools/install-deps.sh installs it)"
done
if [[ -n $disk_parent ]]; then
  [[ -d $disk_parent && -w $disk_parent ]] || die "--dir $disk_parent is no writable directory"
  disk_parent=$(cd "$disk_parent" && pwd)
fi

# --- Build ------------------------------------------------------------------
build=${BENCH_BUILD_DIR:-$root/build/bench}
targets=(pellory bench_inputs bench_timer bench_listing_floor pellory_micro)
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
floor=$build/bench_listing_floor
for f in "$pellory" "$inputs" "$timer" "$floor" "$micro"; do
  [[ -x $f ]] || die "$f was not built"
done

# --- Sizes ------------------------------------------------------------------
if ((quick)); then
  corpus_size=$((1 << 20))
  listing_count=1000
  many_count=100
  small_count=100
  runs=1
else
  corpus_size=$((64 << 20))
  listing_count=100000
  many_count=10000
  small_count=5000
  runs=${BENCH_RUNS:-7}
  ((runs >= 5)) || die "BENCH_RUNS must be at least 5"
fi
password=Pellory9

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

# --- Directories ------------------------------------------------------------
# The inputs live in memory when there is a tmpfs; the commands write into a
# fresh directory of the place being measured.
tmpfs_base=${BENCH_TMPDIR:-}
if [[ -z $tmpfs_base ]]; then
  if [[ -d /dev/shm && -w /dev/shm ]]; then tmpfs_base=/dev/shm; else tmpfs_base=${TMPDIR:-/tmp}; fi
fi
fs_type() { stat -f -c %T "$1"; }
cleanup=()
trap 'rm -rf "${cleanup[@]}"' EXIT
work=$(mktemp -d "$tmpfs_base/pellory-bench.XXXXXX")
cleanup+=("$work")
in=$work/in
mkdir -p "$in"

# place name -> the directory the commands write in
declare -A place_dir
places=()
for place in ${BENCH_PLACES:-disk tmpfs}; do
  case $place in
  disk)
    mkdir -p "$build"
    d=$(mktemp -d "${disk_parent:-$build}/pellory-bench-out.XXXXXX")
    ;;
  tmpfs)
    if [[ $(fs_type "$tmpfs_base") != tmpfs ]]; then
      echo "== no tmpfs at $tmpfs_base: the tmpfs figures are skipped"
      continue
    fi
    d=$work/scratch
    mkdir -p "$d"
    ;;
  *) die "unknown place $place in BENCH_PLACES (disk, tmpfs)" ;;
  esac
  cleanup+=("$d")
  place_dir[$place]=$d
  places+=("$place")
done
((${#places[@]} > 0)) || die "no place to measure"

echo "== machine: $(nproc) CPUs, load:$(uptime | sed 's/.*load average://')"
echo "== pinned to CPU $cpu (idle fraction over the last two seconds: $cpu_idle) $busy_warning"
echo "== inputs in $in ($(fs_type "$in"))"
for place in "${places[@]}"; do
  echo "== $place: extracting into ${place_dir[$place]} ($(fs_type "${place_dir[$place]}"))"
done
if [[ -n ${place_dir[disk]:-} && $(fs_type "${place_dir[disk]}") == tmpfs ]]; then
  echo "== (the disk directory is on tmpfs: give --dir a directory on a disk)"
fi

# --- Inputs -----------------------------------------------------------------
echo "== making inputs (corpus $corpus_size bytes, $listing_count + $many_count + $small_count entries)"
"$inputs" corpus "$corpus_size" "$in/corpus.bin"
"$inputs" rle "$in/corpus.bin" "$in/corpus.rle"
# The LZW code streams come from compress itself. compress exits with 2 when
# its output is no smaller than its input, which is no error here.
compress -b13 -c "$in/corpus.bin" >"$in/c13.Z" || [[ $? == 2 ]]
compress -b12 -c "$in/corpus.rle" >"$in/r12.Z" || [[ $? == 2 ]]
"$inputs" lzw 9 "$in/corpus.bin" "$in/c13.Z" "$in/squash.arc"
"$inputs" lzw 9 "$in/corpus.bin" "$in/c13.Z" "$in/password.arc" "$password"
"$inputs" lzw 8 "$in/corpus.bin" "$in/r12.Z" "$in/crunch.arc"
"$inputs" archive 2 "$in/corpus.bin" "$in/stored.arc"
"$inputs" archive 4 "$in/corpus.bin" "$in/squeeze.arc"
"$inputs" listing "$listing_count" "$in/listing.arc"
"$inputs" many "$many_count" "$in/many.arc" "$in/files"
"$inputs" many "$small_count" "$in/small.arc" "$in/small-files" 89
(cd "$in/files" && find . -type f -printf '%P\n' | sort | tar -cf "$in/many.tar" -T -)
(cd "$in/small-files" && find . -type f -printf '%P\n' | sort | tar -cf "$in/small.tar" -T -)

size() { stat -c %s "$1"; }
tree_bytes() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }'; }
corpus_bytes=$(size "$in/corpus.bin")
rle_bytes=$(size "$in/corpus.rle")
listing_bytes=$(size "$in/listing.arc")
many_bytes=$(tree_bytes "$in/files")

# --- Timing -----------------------------------------------------------------
# Every command runs in a fresh empty directory $scratch/d of the place being
# measured, made and removed outside the timed part.
# measure SIDE [timer options] -- COMMAND...: SIDE P (Pellory) or Q (the
# peer) adds the run's wall time to SIDE_T, its peak memory to SIDE_R, its
# user and system CPU time to SIDE_U and SIDE_S.
fresh() {
  rm -rf "$scratch/d"
  mkdir "$scratch/d"
}
measure() {
  local -n times_=${1}_T rss_=${1}_R user_=${1}_U sys_=${1}_S
  shift
  fresh
  local line t m s u y
  line=$(pin "$timer" "$@")
  read -r t m s u y <<<"$line"
  [[ $s == 0 ]] || die "exit status $s from: $*"
  times_+=("$t")
  rss_+=("$m")
  user_+=("$u")
  sys_+=("$y")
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
  local t m status
  line=$(pin "$timer" --stdout "${MESSAGES:-$scratch/messages}" "$@")
  read -r t m status _ <<<"$line"
  [[ $status == 0 ]] || die "exit status $status from: $*"
  if grep -qE 'fails CRC|Fatal|Unknown|Old packing|bad header|Bad header' "${MESSAGES:-$scratch/messages}"; then
    cat "${MESSAGES:-$scratch/messages}" >&2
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
us_each() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.1f", t / n * 1e6 }'; }

# Lines of the summary: "PLACE<TAB>CASE<TAB>figures".
summary=()
add_summary() { summary+=("$1"$'\t'"$2"$'\t'"$3"); }

# The ratios of the runs: median (min..max), in RATIO_TEXT, the median in RMED.
ratios() {
  local i r=()
  for i in "${!P_T[@]}"; do
    r+=("$(awk -v a="${P_T[$i]}" -v b="${Q_T[$i]}" 'BEGIN { printf "%.6f", a / b }')")
  done
  read -r RMED rmin rmax < <(printf '%s\n' "${r[@]}" | stats)
  RATIO_TEXT=$(printf '%5.3f (%5.3f..%5.3f)' "$RMED" "$rmin" "$rmax")
}
verdict() {
  if [[ $1 == - ]]; then
    echo "no bar"
  else
    awk -v r="$RMED" -v b="$1" 'BEGIN { printf "bar <= %s: %s", b, (r <= b) ? "met" : "NOT met" }'
  fi
}

# report PLACE NAME BAR PEER_NAME PELLORY_BYTES PEER_BYTES (times in P_T and Q_T)
report() {
  local place=$1 name=$2 bar=$3 peer=$4 pbytes=$5 qbytes=$6
  local pm qm line
  ratios
  pm=$(median "${P_T[@]}")
  qm=$(median "${Q_T[@]}")
  line=$(printf '%-11s ratio %s  pellory %7s MB/s %8s ms  %-11s %7s MB/s %8s ms  %s' \
    "$name" "$RATIO_TEXT" "$(mbps "$pbytes" "$pm")" "$(ms "$pm")" \
    "$peer" "$(mbps "$qbytes" "$qm")" "$(ms "$qm")" "$(verdict "$bar")")
  echo "$line"
  add_summary "$place" "$name" "ratio $RATIO_TEXT  $(verdict "$bar")"
}

# cpu_split PLACE NAME PEER_NAME: the median user and system CPU time of
# each side of the last pair, in ms.
cpu_split() {
  local place=$1 name=$2 peer=$3 text
  text=$(printf 'pellory user %s sys %s ms  %s user %s sys %s ms' \
    "$(ms "$(median "${P_U[@]}")")" "$(ms "$(median "${P_S[@]}")")" "$peer" \
    "$(ms "$(median "${Q_U[@]}")")" "$(ms "$(median "${Q_S[@]}")")")
  printf '%-11s %s\n' "$name" "$text"
  add_summary "$place" "$name" "$text"
}

# report_each PLACE NAME BAR PEER_NAME COUNT: the same per entry.
report_each() {
  local place=$1 name=$2 bar=$3 peer=$4 count=$5
  local pm qm line
  ratios
  pm=$(median "${P_T[@]}")
  qm=$(median "${Q_T[@]}")
  line=$(printf '%-11s ratio %s  pellory %7s us/entry %8s ms  %-11s %7s us/entry %8s ms  %s' \
    "$name" "$RATIO_TEXT" "$(us_each "$pm" "$count")" "$(ms "$pm")" \
    "$peer" "$(us_each "$qm" "$count")" "$(ms "$qm")" "$(verdict "$bar")")
  echo "$line"
  add_summary "$place" "$name" \
    "ratio $RATIO_TEXT  $(us_each "$pm" "$count") vs $(us_each "$qm" "$count") us/entry  $(verdict "$bar")"
}

# pair NAME: runs pellory_NAME and peer_NAME alternately, $runs times each.
pair() {
  P_T=() P_R=() P_U=() P_S=() Q_T=() Q_R=() Q_U=() Q_S=()
  local i
  for ((i = 0; i < runs; i++)); do
    "pellory_$1"
    "peer_$1"
  done
}

echo "== runs of each command: $runs"

# squash: one squashed entry vs compress -d of the same 13-bit code stream.
pellory_squash() { measure P --cwd "$scratch/d" -- "$pellory" x "$in/squash.arc"; }
peer_squash() { measure Q --stdout "$scratch/d/corpus.out" -- compress -d -c "$in/c13.Z"; }
# password: the same entry garbled, extracted with its password.
pellory_password() { measure P --cwd "$scratch/d" -- "$pellory" "xg$password" "$in/password.arc"; }
peer_password() { peer_squash; }
# crunch: one crunched entry vs compress -d of the same 12-bit code stream
# (which gives the run-length encoded data, not the corpus itself).
pellory_crunch() { measure P --cwd "$scratch/d" -- "$pellory" x "$in/crunch.arc"; }
peer_crunch() { measure Q --stdout "$scratch/d/corpus.out" -- compress -d -c "$in/r12.Z"; }
# stored: one stored entry vs cp of the corpus file.
pellory_stored() { measure P --cwd "$scratch/d" -- "$pellory" x "$in/stored.arc"; }
peer_stored() { measure Q -- cp "$in/corpus.bin" "$scratch/d/corpus.out"; }
# listing: the table of many small stored entries vs cat of the archive.
pellory_listing() { measure P --cwd "$scratch/d" -- "$pellory" l "$in/listing.arc"; }
peer_listing() { measure Q -- cat "$in/listing.arc"; }
# listing floor: the least a listing can cost (bench/listing_floor.cpp: the
# same table, no checks), vs cat of the archive.
pellory_floor() { measure P -- "$floor" "$in/listing.arc"; }
peer_floor() { peer_listing; }
# many files: small entries of mixed methods vs tar -xf of the same files.
pellory_many() { measure P --cwd "$scratch/d" -- "$pellory" x "$in/many.arc"; }
peer_many() { measure Q --cwd "$scratch/d" -- tar --no-same-owner --no-same-permissions -xf "$in/many.tar"; }
# small LZW: small crunched and squashed entries only, vs tar -xf of the
# same files, per entry.
pellory_small() { measure P --cwd "$scratch/d" -- "$pellory" x "$in/small.arc"; }
peer_small() { measure Q --cwd "$scratch/d" -- tar --no-same-owner --no-same-permissions -xf "$in/small.tar"; }

# run_place PLACE: every case, writing into the place's directory.
run_place() {
  local place=$1 i pm line
  scratch=${place_dir[$place]}
  echo
  echo "== $place: $scratch ($(fs_type "$scratch"))"

  check_run "$in/corpus.bin" CORPUS.BIN --cwd "$scratch/d" -- "$pellory" x "$in/squash.arc"
  check_run "$in/corpus.bin" corpus.out --stdout "$scratch/d/corpus.out" -- compress -d -c "$in/c13.Z"
  pair squash
  report "$place" squash 0.33 "compress -d" "$corpus_bytes" "$corpus_bytes"
  local squash_p_rss=("${P_R[@]}") squash_q_rss=("${Q_R[@]}")

  check_run "$in/corpus.bin" CORPUS.BIN --cwd "$scratch/d" -- "$pellory" "xg$password" "$in/password.arc"
  pair password
  report "$place" password - "compress -d" "$corpus_bytes" "$corpus_bytes"

  check_run "$in/corpus.bin" CORPUS.BIN --cwd "$scratch/d" -- "$pellory" x "$in/crunch.arc"
  check_run "$in/corpus.rle" corpus.out --stdout "$scratch/d/corpus.out" -- compress -d -c "$in/r12.Z"
  pair crunch
  report "$place" crunch 0.42 "compress -d" "$corpus_bytes" "$rle_bytes"

  check_run "$in/corpus.bin" CORPUS.BIN --cwd "$scratch/d" -- "$pellory" x "$in/stored.arc"
  check_run "$in/corpus.bin" corpus.out -- cp "$in/corpus.bin" "$scratch/d/corpus.out"
  pair stored
  report "$place" stored 1.35 "cp" "$corpus_bytes" "$corpus_bytes"

  # MB/s here are bytes of the archive read per second.
  check_run none none --cwd "$scratch/d" -- "$pellory" l "$in/listing.arc"
  grep -q "$(printf 'L%06d.DAT' $((listing_count - 1)))" "$scratch/messages" ||
    die "the listing lacks the last entry"
  pair listing
  report "$place" listing 1.3 "cat" "$listing_bytes" "$listing_bytes"
  MESSAGES=$scratch/floor-messages check_run none none -- "$floor" "$in/listing.arc"
  cmp -s "$scratch/messages" "$scratch/floor-messages" ||
    die "the listing floor's table differs from Pellory's"
  pair floor
  report "$place" "list floor" - "cat" "$listing_bytes" "$listing_bytes"

  check_run "$in/files" dir --cwd "$scratch/d" -- "$pellory" x "$in/many.arc"
  check_run "$in/files" dir --cwd "$scratch/d" -- tar --no-same-owner --no-same-permissions -xf "$in/many.tar"
  pair many
  report "$place" "many files" 1.0 "tar -xf" "$many_bytes" "$many_bytes"
  cpu_split "$place" "many CPU" "tar -xf"

  check_run "$in/small-files" dir --cwd "$scratch/d" -- "$pellory" x "$in/small.arc"
  check_run "$in/small-files" dir --cwd "$scratch/d" -- tar --no-same-owner --no-same-permissions -xf "$in/small.tar"
  pair small
  report_each "$place" "small LZW" - "tar -xf" "$small_count"

  # squeeze: one squeezed entry; there is no peer.
  P_T=() P_R=() P_U=() P_S=()
  check_run "$in/corpus.bin" CORPUS.BIN --cwd "$scratch/d" -- "$pellory" x "$in/squeeze.arc"
  for ((i = 0; i < runs; i++)); do
    measure P --cwd "$scratch/d" -- "$pellory" x "$in/squeeze.arc"
  done
  pm=$(median "${P_T[@]}")
  line=$(printf '%-11s                              pellory %7s MB/s %8s ms  (no peer)' squeeze \
    "$(mbps "$corpus_bytes" "$pm")" "$(ms "$pm")")
  echo "$line"
  add_summary "$place" squeeze "$(mbps "$corpus_bytes" "$pm") MB/s (no peer)"

  # Peak memory of the squash case.
  local prss qrss
  prss=$(median "${squash_p_rss[@]}")
  qrss=$(median "${squash_q_rss[@]}")
  line=$(awk -v p="$prss" -v q="$qrss" 'BEGIN {
      r = p / q
      printf "%-11s ratio %5.3f  pellory %d KB  compress -d %d KB (max RSS, squash case)  bar <= 1.6: %s",
        "peak RSS", r, p, q, (r <= 1.6) ? "met" : "NOT met" }')
  echo "$line"
  add_summary "$place" "peak RSS" "$(awk -v p="$prss" -v q="$qrss" 'BEGIN {
      r = p / q; printf "ratio %5.3f  %d vs %d KB  bar <= 1.6: %s", r, p, q, (r <= 1.6) ? "met" : "NOT met" }')"
  rm -rf "$scratch/d"
}

for place in "${places[@]}"; do
  run_place "$place"
done

# --- Micro-benchmarks -------------------------------------------------------
if [[ ${BENCH_MICRO:-1} != 0 ]]; then
  echo
  echo "== micro-benchmarks"
  if ((quick)); then
    pin env BENCH_LZW_CORPUS_MB=1 "$micro" --benchmark_min_time=0.01
  else
    pin "$micro" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
  fi
fi

echo
echo "== summary (load at the end:$(uptime | sed 's/.*load average://'); CPU $cpu) $busy_warning"
if ((quick)); then
  echo "(quick run: small inputs and one run each; the figures mean nothing)"
fi
# One line a case, the places side by side.
printf '%s\n' "${summary[@]}" | awk -F'\t' -v places="${places[*]}" '
  { if (!($2 in seen)) { seen[$2] = 1; order[++n] = $2 } fig[$1, $2] = $3 }
  END {
    np = split(places, p, " ")
    for (i = 1; i <= n; i++) {
      printf "%-11s", order[i]
      for (k = 1; k <= np; k++) printf "  %s: %-58s", p[k], fig[p[k], order[i]]
      printf "\n"
    }
  }'
