#!/bin/bash
# Runs the README's command for rescuing a whole collection, as it stands
# there, on the bundled example archives, and checks what it leaves: one
# folder of files per archive, a log for each, and the exit statuses gathered.
#   readme_parallel_test.sh README PELLORY_BINARY EXAMPLES_FOLDER
set -euo pipefail
readme=$1 pellory=$2 examples=$3

if ! command -v parallel > /dev/null; then
  echo "GNU parallel is not installed (Debian package parallel)"
  exit 77
fi

# The indented lines after the marker, with the collection's folder put in.
command=$(awk '/<!-- the collection command/ { on = 1; next }
               on && /^    / { print substr($0, 5); next }
               on { exit }' "$readme")
[[ -n $command ]] || { echo "no collection command in $readme"; exit 1; }
command=${command//'~/old-disks'/$(printf '%q' "$examples")}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
PATH=$(dirname "$pellory"):$PATH bash -euo pipefail -c "$command"

fail() { echo "FAILED: $*"; exit 1; }
expected="0 $examples/EXAMPLE.ARC
1 $examples/SAFE.ARC"
[[ $(cat rescued/statuses) == "$expected" ]] || fail "statuses: $(cat rescued/statuses)"
for f in "Read Me" README.DOC BUDGET.TXT "Banner Art" MINUTES.TXT; do
  [[ -f "rescued/EXAMPLE/$f" ]] || fail "EXAMPLE/$f is missing"
done
for f in "Key Notes" PLAN.TXT; do
  [[ -f "rescued/SAFE/$f" ]] || fail "SAFE/$f is missing"
done
grep -q '^Extracting: MINUTES.TXT$' rescued/EXAMPLE.log || fail "EXAMPLE.log"
[[ $(tail -1 rescued/SAFE.log) == "pellory: 2 entries failed the CRC check; an archive made with a password needs it (xGPASSWORD)" ]] ||
  fail "SAFE.log ends with: $(tail -1 rescued/SAFE.log)"
echo "the collection command rescued both archives"
