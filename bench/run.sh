#!/usr/bin/env bash
# The whole-process benchmark: Pellory against the tools a user would
# otherwise reach for, side by side on the same data, extracting into a
# directory on the disk file system and into one on tmpfs. hyperfine does the
# timing; this script pins it to one CPU, takes turns between the two sides
# of a pair, checks every command's output, measures the peak memory and
# sums up. See bench/README.md.
#
#   bench/run.sh [--quick] [--dir DIR] [--cases LIST] [--pellory BIN] [--against OTHER]
#
# --quick: small inputs and one run of each command, to prove that everything
# builds and starts. --dir DIR: extract into a temporary directory made in DIR
# (default: one in the build directory, on the working tree's file system).
# --cases LIST: only these cases (names separated by commas). --pellory BIN:
# time BIN instead of the pellory just built. --against OTHER: A/B mode,
# every case times Pellory against the pellory OTHER instead of the peer.
# Environment: BENCH_ROUNDS, BENCH_RUNS, BENCH_RSS_RUNS, BENCH_CPU,
# BENCH_TMPDIR, BENCH_INPUTS, BENCH_RESULTS, BENCH_BUILD_DIR, BENCH_PLACES,
# BENCH_MICRO (bench/README.md tells what each does).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
all_cases=(squash crunch stored password api peak-rss listing listing-1K many many-mixed small-lzw squeeze)
quick=0
disk_parent=""
chosen=""
pellory_given=""
other=""
usage() {
  echo "usage: bench/run.sh [--quick] [--dir DIR] [--cases LIST] [--pellory BIN] [--against OTHER]" >&2
  echo "cases: ${all_cases[*]}" >&2
  exit 2
}
while (($# > 0)); do
  case "$1" in
  --quick) quick=1 ;;
  --dir | --cases | --pellory | --against)
    (($# >= 2)) || usage
    case "$1" in
    --dir) disk_parent=$2 ;;
    --cases) chosen=$2 ;;
    --pellory) pellory_given=$2 ;;
    --against) other=$2 ;;
    esac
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

for tool in cmake hyperfine taskset compress tar cp cat cmp diff awk stat find; do
  command -v "$tool" >/dev/null || die "$tool is needed (tools/install-deps.sh installs it)"
done
if [[ -n $disk_parent ]]; then
  [[ -d $disk_parent && -w $disk_parent ]] || die "--dir $disk_parent is no writable directory"
  disk_parent=$(cd "$disk_parent" && pwd)
fi
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
for bin in "$pellory_given" "$other"; do
  [[ -z $bin || -x $bin ]] || die "$bin is no program"
done
[[ -z $pellory_given ]] || pellory_given=$(absolute "$pellory_given")
[[ -z $other ]] || other=$(absolute "$other")
ab=0
[[ -z $other ]] || ab=1

cases=()
if [[ -n $chosen ]]; then
  IFS=, read -r -a cases <<<"$chosen"
  for c in "${cases[@]}"; do
    [[ " ${all_cases[*]} " == *" $c "* ]] || die "no case $c (cases: ${all_cases[*]})"
  done
else
  cases=("${all_cases[@]}")
fi

# --- Build ------------------------------------------------------------------
build=${BENCH_BUILD_DIR:-$root/build/bench}
targets=(pellory bench_inputs bench_timer bench_run_in bench_read_data pellory_micro)
echo "== building ($build)"
if [[ -z ${BENCH_BUILD_DIR:-} ]] && (cd "$root" && cmake --list-presets 2>/dev/null | grep -q '"bench"'); then
  (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target "${targets[@]}")
else
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPELLORY_BENCHMARKS=ON -DPELLORY_TESTS=ON >/dev/null
  cmake --build "$build" --target "${targets[@]}"
fi
pellory=${pellory_given:-$build/pellory}
inputs=$build/bench_inputs
timer=$build/bench_timer
run_in=$build/bench_run_in
read_data=$build/bench_read_data
micro=$build/pellory_micro
for f in "$pellory" "$inputs" "$timer" "$run_in" "$read_data" "$micro"; do
  [[ -x $f ]] || die "$f was not built"
done

# --- Sizes and runs ---------------------------------------------------------
if ((quick)); then
  corpus_size=$((1 << 20))
  listing_count=1000
  listing1k_count=1000
  many_count=100
  mixed_count=100
  small_count=100
  rounds=1 runs=1 warmup=0 rss_runs=1
else
  corpus_size=$((64 << 20))
  listing_count=100000
  listing1k_count=100000
  many_count=10000
  mixed_count=10000
  small_count=5000
  rounds=${BENCH_ROUNDS:-6}
  runs=${BENCH_RUNS:-3}
  warmup=1
  rss_runs=${BENCH_RSS_RUNS:-9}
  ((rounds >= 2)) || die "BENCH_ROUNDS must be at least 2"
  ((runs >= 1)) || die "BENCH_RUNS must be at least 1"
  ((rss_runs >= 9)) || die "BENCH_RSS_RUNS must be at least 9"
fi
mixed_size=4096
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
  taskset -c "$cpu" true 2>/dev/null || die "cannot run on CPU $cpu"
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
if [[ -n ${BENCH_INPUTS:-} ]]; then
  in=$BENCH_INPUTS
else
  in=$work/in
fi
((quick)) && [[ -n ${BENCH_INPUTS:-} ]] && in=$in/quick
mkdir -p "$in"
in=$(cd "$in" && pwd)
results=${BENCH_RESULTS:-$build/bench-results}
rm -rf "$results"
mkdir -p "$results"
results=$(cd "$results" && pwd)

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

echo "== machine: $(nproc --all) CPUs, load:$(uptime | sed 's/.*load average://'); $(hyperfine --version)"
echo "== pinned to CPU $cpu (idle fraction over the last two seconds: $cpu_idle) $busy_warning"
echo "== pellory: $pellory"
((ab)) && echo "== A/B mode: against $other (ratios new/old)"
echo "== inputs in $in ($(fs_type "$in")); hyperfine's JSON in $results"
for place in "${places[@]}"; do
  echo "== $place: extracting into ${place_dir[$place]} ($(fs_type "${place_dir[$place]}"))"
done
if [[ -n ${place_dir[disk]:-} && $(fs_type "${place_dir[disk]}") == tmpfs ]]; then
  echo "== (the disk directory is on tmpfs: give --dir a directory on a disk)"
fi
echo "== $rounds rounds of hyperfine, each with $warmup warm-up and $runs runs of each command"

# --- Inputs -----------------------------------------------------------------
# Made when a case first needs them; with BENCH_INPUTS, kept for the next run
# (a stamp file holds the sizes they were made with).
size() { stat -c %s "$1"; }
tree_bytes() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }
made() {
  local stamp=$in/.made-$1 want=$2
  [[ -f $stamp && $(cat "$stamp") == "$want" ]]
}
stamp() { echo "$2" >"$in/.made-$1"; }
tar_of() { (cd "$1" && find . -type f -printf '%P\n' | sort | tar -cf "$2" -T -); }

need_corpus() {
  made corpus "$corpus_size" && return
  echo "== making the corpus ($corpus_size bytes) and its code streams"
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
  stamp corpus "$corpus_size"
}
need_squeeze() {
  need_corpus
  made squeeze "$corpus_size" && return
  "$inputs" archive 4 "$in/corpus.bin" "$in/squeeze.arc"
  stamp squeeze "$corpus_size"
}
need_listing() {
  made listing "$listing_count" && return
  "$inputs" listing "$listing_count" "$in/listing.arc"
  stamp listing "$listing_count"
}
need_listing1k() {
  made listing1k "$listing1k_count" && return
  "$inputs" listing "$listing1k_count" "$in/listing1k.arc" 1024
  stamp listing1k "$listing1k_count"
}
need_many() {
  made many "$many_count" && return
  echo "== making $many_count small files"
  rm -rf "$in/files"
  "$inputs" many "$many_count" "$in/many.arc" "$in/files"
  tar_of "$in/files" "$in/many.tar"
  stamp many "$many_count"
}
need_mixed() {
  made mixed "$mixed_count $mixed_size" && return
  echo "== making $mixed_count mixed files"
  rm -rf "$in/mixed-files"
  "$inputs" mixed "$mixed_count" "$mixed_size" "$in/mixed.arc" "$in/mixed-files" 2389
  tar_of "$in/mixed-files" "$in/mixed.tar"
  stamp mixed "$mixed_count $mixed_size"
}
need_small() {
  made small "$small_count" && return
  rm -rf "$in/small-files"
  "$inputs" many "$small_count" "$in/small.arc" "$in/small-files" 89
  tar_of "$in/small-files" "$in/small.tar"
  stamp small "$small_count"
}

# --- The two sides of a pair --------------------------------------------------
# A side is a command and what its output must be. side SIDE NAME WHERE
# STDOUT CHECK EXPECTED -- PROGRAM ARGS... sets, for SIDE P (Pellory, or the
# new one in A/B mode) or Q (the peer, or the old one):
#   NAME      what the figures call it;
#   WHERE     "out": it runs in the fresh output directory; "none": anywhere,
#             its standard output going to /dev/null;
#   STDOUT    the file in the output directory its standard output goes to,
#             or "-" (/dev/null when timed; the messages file when checked);
#   CHECK     what the check compares with EXPECTED: a file's name in the
#             output directory, "dir" (the whole directory) or "listing"
#             (the standard output must name the entry EXPECTED).
side() {
  local s=$1
  declare -g "${s}_NAME=$2" "${s}_WHERE=$3" "${s}_STDOUT=$4" "${s}_CHECK=$5" "${s}_EXPECTED=$6"
  shift 7
  declare -g -a "${s}_ARGV=()"
  local -n argv_=${s}_ARGV
  # shellcheck disable=SC2034 # a nameref: this sets SIDE_ARGV
  argv_=("$@")
}

# The command line hyperfine runs for SIDE, quoted for it (it splits commands
# as a shell does, and runs them without one).
hyperfine_command() {
  local s=$1
  local -n where_=${s}_WHERE stdout_=${s}_STDOUT words_of_=${s}_ARGV
  local words=()
  if [[ $where_ == out ]]; then
    words=("$run_in" --cwd "$scratch/d")
    [[ $stdout_ == - ]] || words+=(--stdout "$stdout_")
    words+=(--)
  fi
  words+=("${words_of_[@]}")
  printf '%q ' "${words[@]}"
}

# Runs SIDE once, untimed, and checks its output; this run also warms the
# caches.
check_side() {
  local s=$1
  local -n name_=${s}_NAME where_=${s}_WHERE stdout_=${s}_STDOUT check_=${s}_CHECK
  local -n expected_=${s}_EXPECTED command_=${s}_ARGV
  local messages=$scratch/messages out=$scratch/messages opts=() line status
  rm -rf "$scratch/d"
  mkdir "$scratch/d"
  if [[ $where_ == out ]]; then
    opts+=(--cwd "$scratch/d")
    [[ $stdout_ == - ]] || out=$stdout_
  fi
  line=$(pin "$timer" "${opts[@]}" --stdout "$out" -- "${command_[@]}")
  read -r _ _ status _ <<<"$line"
  [[ $status == 0 ]] || die "exit status $status from: ${command_[*]}"
  if [[ $out == "$messages" ]] &&
    grep -qE 'fails CRC|Fatal|Unknown|Old packing|bad header|Bad header' "$messages"; then
    cat "$messages" >&2
    die "Pellory complained: ${command_[*]}"
  fi
  case $check_ in
  none) ;;
  dir) diff -rq "$expected_" "$scratch/d" >/dev/null || die "wrong files from $name_: ${command_[*]}" ;;
  listing)
    grep -qF "$expected_" "$messages" || die "the listing of $name_ lacks $expected_"
    cp "$messages" "$scratch/listing-$s"
    ;;
  *) cmp -s "$expected_" "$scratch/d/$check_" || die "wrong $check_ from $name_: ${command_[*]}" ;;
  esac
  rm -rf "$scratch/d"
}

# In A/B mode the peer is the other pellory doing what Pellory does; its
# output is checked as Pellory's is, and a listing must be Pellory's byte for
# byte.
as_other() {
  local -n pargv_=P_ARGV
  local argv=("$other" "${pargv_[@]:1}")
  side Q old "$P_WHERE" "$P_STDOUT" "$P_CHECK" "$P_EXPECTED" -- "${argv[@]}"
  P_NAME=new
  CASE_QBYTES=$CASE_PBYTES # the same output on both sides
}

# --- Figures ------------------------------------------------------------------
# median min max of the numbers on standard input
stats() {
  sort -g | awk '{ v[NR] = $1 } END {
      if (NR == 0) { print "0 0 0"; exit }
      m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.6g %.6g %.6g\n", m, v[1], v[NR] }'
}
median() { printf '%s\n' "$@" | stats | awk '{print $1}'; }
mbps() { awk -v b="$1" -v t="$2" 'BEGIN { printf "%.1f", b / t / 1e6 }'; }
ms() { awk -v t="$1" 'BEGIN { printf "%.1f", t * 1e3 }'; }
us_each() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.1f", t / n * 1e6 }'; }

# What hyperfine's JSON export holds, a line for each figure: "INDEX times
# SECONDS" for every run and "INDEX user|system SECONDS" for the means, INDEX
# counting the commands from 0 in the order they were given.
json_figures() {
  awk '
    /"command":/ { idx++; next }
    /"times": *\[/ { intimes = 1; next }
    intimes && /\]/ { intimes = 0; next }
    intimes { gsub(/[ ,]/, ""); print idx - 1, "times", $0 + 0; next }
    /^ *"(user|system)":/ {
      key = $1; gsub(/[":]/, "", key); v = $2; gsub(/,/, "", v); print idx - 1, key, v + 0 }
  ' "$1"
}

# Lines of the summary: "PLACE<TAB>CASE<TAB>figures".
summary=()
add_summary() { summary+=("$1"$'\t'"$2"$'\t'"$3"); }

verdict() {
  local ratio=$1 bar=$2
  if ((ab)); then
    awk -v r="$ratio" 'BEGIN { printf "%s", (r <= 1.10) ? "within 10%" : "MORE than 10% slower" }'
  elif [[ $bar == - ]]; then
    echo "no bar"
  else
    awk -v r="$ratio" -v b="$bar" 'BEGIN { printf "bar <= %s: %s", b, (r <= b) ? "met" : "NOT met" }'
  fi
}

# --- Timing -------------------------------------------------------------------
# time_pair CASE: hyperfine times both sides, $rounds rounds, the order of
# the two commands swapped from one round to the next so that a drift of the
# machine weighs on both alike. Every timed run starts in a fresh empty
# output directory, made by hyperfine's --prepare outside the timed part.
# Leaves the times of all runs in P_T and Q_T, the ratio of each pair of runs
# (run i of P in a round over run i of Q in the same round) in RATIOS, and the
# means of user and system time of each round in P_U, P_S, Q_U, Q_S.
time_pair() {
  local name=$1 r json order idx key value
  local pcmd qcmd
  pcmd=$(hyperfine_command P)
  qcmd=$(hyperfine_command Q)
  P_T=() Q_T=() P_U=() P_S=() Q_U=() Q_S=() RATIOS=()
  for ((r = 1; r <= rounds; r++)); do
    json=$results/$place-$name-$r.json
    local args=(-N --style basic --warmup "$warmup" --runs "$runs" --export-json "$json")
    [[ $P_WHERE == none && $Q_WHERE == none ]] || args+=(--prepare "$(printf '%q' "$fresh")")
    if ((r % 2)); then
      order=(P Q)
      args+=(-n "$P_NAME" "$pcmd" -n "$Q_NAME" "$qcmd")
    else
      order=(Q P)
      args+=(-n "$Q_NAME" "$qcmd" -n "$P_NAME" "$pcmd")
    fi
    pin hyperfine "${args[@]}" >>"$results/hyperfine.log" 2>&1 ||
      die "hyperfine failed on $name (see $results/hyperfine.log)"
    local pt=() qt=()
    while read -r idx key value; do
      case ${order[$idx]}$key in
      Ptimes) pt+=("$value") ;;
      Qtimes) qt+=("$value") ;;
      Puser) P_U+=("$value") ;;
      Psystem) P_S+=("$value") ;;
      Quser) Q_U+=("$value") ;;
      Qsystem) Q_S+=("$value") ;;
      esac
    done < <(json_figures "$json")
    ((${#pt[@]} == runs && ${#qt[@]} == runs)) || die "unexpected JSON from hyperfine: $json"
    local i
    for ((i = 0; i < runs; i++)); do
      RATIOS+=("$(awk -v a="${pt[$i]}" -v b="${qt[$i]}" 'BEGIN { printf "%.6f", a / b }')")
    done
    P_T+=("${pt[@]}")
    Q_T+=("${qt[@]}")
  done
}

# time_one CASE: the same for P alone (a case without a peer).
time_one() {
  local name=$1 r json idx key value
  local pcmd
  pcmd=$(hyperfine_command P)
  P_T=()
  for ((r = 1; r <= rounds; r++)); do
    json=$results/$place-$name-$r.json
    local args=(-N --style basic --warmup "$warmup" --runs "$runs" --export-json "$json")
    [[ $P_WHERE == none ]] || args+=(--prepare "$(printf '%q' "$fresh")")
    pin hyperfine "${args[@]}" -n "$P_NAME" "$pcmd" >>"$results/hyperfine.log" 2>&1 ||
      die "hyperfine failed on $name (see $results/hyperfine.log)"
    while read -r idx key value; do
      [[ $key == times ]] && P_T+=("$value")
    done < <(json_figures "$json")
  done
}

# report CASE BAR UNIT PBYTES QBYTES: prints the line of a timed pair and
# adds it to the summary. UNIT "mbps": MB/s of PBYTES and QBYTES; "each":
# microseconds for each of PBYTES entries.
report() {
  local name=$1 bar=$2 unit=$3 pbytes=$4 qbytes=$5
  local rmed rmin rmax pm qm pfig qfig ratio_text
  read -r rmed rmin rmax < <(printf '%s\n' "${RATIOS[@]}" | stats)
  ratio_text=$(printf '%5.3f (%5.3f..%5.3f)' "$rmed" "$rmin" "$rmax")
  pm=$(median "${P_T[@]}")
  qm=$(median "${Q_T[@]}")
  if [[ $unit == each ]]; then
    pfig="$(us_each "$pm" "$pbytes") us/entry"
    qfig="$(us_each "$qm" "$pbytes") us/entry"
  else
    pfig="$(mbps "$pbytes" "$pm") MB/s"
    qfig="$(mbps "$qbytes" "$qm") MB/s"
  fi
  printf '%-11s ratio %s n=%d  %s %s %s ms  %s %s %s ms  %s\n' "$name" "$ratio_text" \
    "${#RATIOS[@]}" "$P_NAME" "$pfig" "$(ms "$pm")" "$Q_NAME" "$qfig" "$(ms "$qm")" \
    "$(verdict "$rmed" "$bar")"
  add_summary "$place" "$name" "$ratio_text  $pfig vs $qfig  $(verdict "$rmed" "$bar")"
}

# cpu_split CASE: the user and system CPU time of both sides (medians of
# hyperfine's means of the rounds), in ms.
cpu_split() {
  local text
  text=$(printf '%s user %s sys %s ms, %s user %s sys %s ms' \
    "$P_NAME" "$(ms "$(median "${P_U[@]}")")" "$(ms "$(median "${P_S[@]}")")" \
    "$Q_NAME" "$(ms "$(median "${Q_U[@]}")")" "$(ms "$(median "${Q_S[@]}")")")
  printf '%-11s %s\n' "$1 CPU" "$text"
  add_summary "$place" "$1 CPU" "$text"
}

# --- The cases ----------------------------------------------------------------
# setup_CASE fills in the two sides and CASE_BAR, CASE_UNIT, CASE_PBYTES and
# CASE_QBYTES; run_case checks and times them.
setup_squash() {
  need_corpus
  side P pellory out - CORPUS.BIN "$in/corpus.bin" -- "$pellory" x "$in/squash.arc"
  side Q "compress -d" out corpus.out corpus.out "$in/corpus.bin" -- compress -d -c "$in/c13.Z"
  CASE_BAR=0.25 CASE_UNIT=mbps CASE_PBYTES=$(size "$in/corpus.bin") CASE_QBYTES=$CASE_PBYTES
}
# The crunched entry's peer decodes the run-length data: compress knows no
# run-length step.
setup_crunch() {
  need_corpus
  side P pellory out - CORPUS.BIN "$in/corpus.bin" -- "$pellory" x "$in/crunch.arc"
  side Q "compress -d" out corpus.out corpus.out "$in/corpus.rle" -- compress -d -c "$in/r12.Z"
  CASE_BAR=0.28 CASE_UNIT=mbps CASE_PBYTES=$(size "$in/corpus.bin") CASE_QBYTES=$(size "$in/corpus.rle")
}
setup_stored() {
  need_corpus
  side P pellory out - CORPUS.BIN "$in/corpus.bin" -- "$pellory" x "$in/stored.arc"
  side Q cp out - corpus.out "$in/corpus.bin" -- cp "$in/corpus.bin" corpus.out
  CASE_BAR=1.30 CASE_UNIT=mbps CASE_PBYTES=$(size "$in/corpus.bin") CASE_QBYTES=$CASE_PBYTES
}
# What the password costs: the garbled entry with its password against the
# same entry plain.
setup_password() {
  need_corpus
  side P "pellory xg" out - CORPUS.BIN "$in/corpus.bin" -- "$pellory" "xg$password" "$in/password.arc"
  side Q "pellory x" out - CORPUS.BIN "$in/corpus.bin" -- "$pellory" x "$in/squash.arc"
  CASE_BAR=1.05 CASE_UNIT=mbps CASE_PBYTES=$(size "$in/corpus.bin") CASE_QBYTES=$CASE_PBYTES
}
# Reading through the library's interface: the squashed entry read by
# pellory_read_data into a 64 KiB buffer and thrown away, against the
# command line's extraction of it into a file.
setup_api() {
  need_corpus
  side P pellory_read_data none - listing "CORPUS.BIN $(size "$in/corpus.bin") ok" -- "$read_data" "$in/squash.arc"
  side Q "pellory x" out - CORPUS.BIN "$in/corpus.bin" -- "$pellory" x "$in/squash.arc"
  CASE_BAR=1.00 CASE_UNIT=mbps CASE_PBYTES=$(size "$in/corpus.bin") CASE_QBYTES=$CASE_PBYTES
}
setup_peak-rss() { setup_squash; }
# The listings' MB/s are bytes of the archive read per second.
setup_listing() {
  need_listing
  side P pellory none - listing "$(printf 'L%06d.DAT' $((listing_count - 1)))" -- "$pellory" l "$in/listing.arc"
  side Q cat none - none - -- cat "$in/listing.arc"
  CASE_BAR=1.30 CASE_UNIT=mbps CASE_PBYTES=$(size "$in/listing.arc") CASE_QBYTES=$CASE_PBYTES
}
setup_listing-1K() {
  need_listing1k
  side P pellory none - listing "$(printf 'L%06d.DAT' $((listing1k_count - 1)))" -- "$pellory" l "$in/listing1k.arc"
  side Q cat none - none - -- cat "$in/listing1k.arc"
  CASE_BAR=1.40 CASE_UNIT=mbps CASE_PBYTES=$(size "$in/listing1k.arc") CASE_QBYTES=$CASE_PBYTES
}
untar=(tar --no-same-owner --no-same-permissions -xf)
setup_many() {
  need_many
  side P pellory out - dir "$in/files" -- "$pellory" x "$in/many.arc"
  side Q "tar -xf" out - dir "$in/files" -- "${untar[@]}" "$in/many.tar"
  CASE_BAR=1.0 CASE_UNIT=mbps CASE_PBYTES=$(tree_bytes "$in/files") CASE_QBYTES=$CASE_PBYTES
}
setup_many-mixed() {
  need_mixed
  side P pellory out - dir "$in/mixed-files" -- "$pellory" x "$in/mixed.arc"
  side Q "tar -xf" out - dir "$in/mixed-files" -- "${untar[@]}" "$in/mixed.tar"
  CASE_BAR=1.45 CASE_UNIT=mbps CASE_PBYTES=$(tree_bytes "$in/mixed-files") CASE_QBYTES=$CASE_PBYTES
}
setup_small-lzw() {
  need_small
  side P pellory out - dir "$in/small-files" -- "$pellory" x "$in/small.arc"
  side Q "tar -xf" out - dir "$in/small-files" -- "${untar[@]}" "$in/small.tar"
  CASE_BAR=- CASE_UNIT=each CASE_PBYTES=$small_count CASE_QBYTES=$small_count
}
setup_squeeze() {
  need_squeeze
  side P pellory out - CORPUS.BIN "$in/corpus.bin" -- "$pellory" x "$in/squeeze.arc"
  Q_NAME=""
  CASE_BAR=- CASE_UNIT=mbps CASE_PBYTES=$(size "$in/corpus.bin") CASE_QBYTES=$CASE_PBYTES
}

# The peak memory of the squash case: bench_timer's max RSS, the two sides
# taking turns, $rss_runs runs each.
peak_rss() {
  local i s line rss opts p=() q=()
  for ((i = 0; i < rss_runs; i++)); do
    for s in P Q; do
      local -n stdout_=${s}_STDOUT rss_command_=${s}_ARGV
      rm -rf "$scratch/d"
      mkdir "$scratch/d"
      opts=(--cwd "$scratch/d")
      [[ $stdout_ == - ]] || opts+=(--stdout "$stdout_")
      line=$(pin "$timer" "${opts[@]}" -- "${rss_command_[@]}")
      read -r _ rss status _ <<<"$line"
      [[ $status == 0 ]] || die "exit status $status from: ${rss_command_[*]}"
      if [[ $s == P ]]; then p+=("$rss"); else q+=("$rss"); fi
      unset -n stdout_ rss_command_
    done
  done
  rm -rf "$scratch/d"
  local pm qm bar=1.60 text
  pm=$(median "${p[@]}")
  qm=$(median "${q[@]}")
  local ratio
  ratio=$(awk -v p="$pm" -v q="$qm" 'BEGIN { printf "%.3f", p / q }')
  local pr qr
  pr=$(printf '%s\n' "${p[@]}" | stats | awk '{ printf "%d..%d", $2, $3 }')
  qr=$(printf '%s\n' "${q[@]}" | stats | awk '{ printf "%d..%d", $2, $3 }')
  text=$(printf '%s %d KB (%s), %s %d KB (%s), n=%d' "$P_NAME" "$pm" "$pr" "$Q_NAME" "$qm" "$qr" "$rss_runs")
  printf '%-11s ratio %s  %s  %s\n' peak-rss "$ratio" "$text" "$(verdict "$ratio" "$bar")"
  add_summary "$place" peak-rss "$ratio  $text  $(verdict "$ratio" "$bar")"
}

run_case() {
  local name=$1
  if ((ab)) && [[ $name == api ]]; then
    echo "api         left out: A/B compares two programs, and this side is a reader of the library"
    return
  fi
  "setup_$name"
  ((ab)) && as_other
  check_side P
  [[ -z $Q_NAME ]] || check_side Q
  # Two pellory binaries must print the very same table.
  if ((ab)) && [[ $P_CHECK == listing ]]; then
    cmp -s "$scratch/listing-P" "$scratch/listing-Q" || die "the listings of new and old differ"
  fi
  if [[ $name == peak-rss ]]; then
    peak_rss
  elif [[ -z $Q_NAME ]]; then
    time_one "$name"
    local pm
    pm=$(median "${P_T[@]}")
    printf '%-11s %s %s MB/s %s ms (median of %d runs; no peer)\n' "$name" "$P_NAME" \
      "$(mbps "$CASE_PBYTES" "$pm")" "$(ms "$pm")" "${#P_T[@]}"
    add_summary "$place" "$name" "$(mbps "$CASE_PBYTES" "$pm") MB/s, $(ms "$pm") ms (no peer)"
  else
    time_pair "$name"
    report "$name" "$CASE_BAR" "$CASE_UNIT" "$CASE_PBYTES" "$CASE_QBYTES"
    [[ $name != many* ]] || cpu_split "$name"
  fi
}

for place in "${places[@]}"; do
  scratch=${place_dir[$place]}
  # hyperfine's --prepare: a fresh empty output directory.
  fresh=$scratch/fresh.sh
  printf '#!/usr/bin/env bash\nrm -rf %q && mkdir %q\n' "$scratch/d" "$scratch/d" >"$fresh"
  chmod +x "$fresh"
  echo
  echo "== $place: $scratch ($(fs_type "$scratch"))"
  for name in "${cases[@]}"; do
    run_case "$name"
  done
  rm -rf "$scratch/d"
done

# --- Micro-benchmarks -------------------------------------------------------
if [[ ${BENCH_MICRO:-$((1 - ab))} != 0 ]]; then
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
if ((ab)); then
  echo "(A/B: $pellory against $other; median ratio new/old (min..max))"
else
  echo "(median ratio pellory/peer (min..max), then MB/s or us/entry of each side)"
fi
if ((quick)); then
  echo "(quick run: small inputs and one run each; the figures mean nothing)"
fi
# One line a case, the places side by side.
printf '%s\n' "${summary[@]}" | awk -F'\t' -v places="${places[*]}" '
  { if (!($2 in seen)) { seen[$2] = 1; order[++n] = $2 } fig[$1, $2] = $3 }
  END {
    np = split(places, p, " ")
    for (i = 1; i <= n; i++) {
      printf "%-15s", order[i]
      for (k = 1; k <= np; k++) printf "  %s: %-70s", p[k], fig[p[k], order[i]]
      printf "\n"
    }
  }'
