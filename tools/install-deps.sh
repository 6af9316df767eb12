#!/usr/bin/env bash
# Installs the Debian packages that building and testing Pellory need, if any
# is missing. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(cmake ninja-build g++ make libgtest-dev libgmock-dev libbenchmark-dev ncompress clang
          libclang-rt-14-dev groff-base mandoc man-db dpkg-dev file tzdata)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
# The tests read file times in the right/ zones too (clocks that count leap
# seconds): part of tzdata up to Debian 12, of tzdata-legacy after it.
right_zones=/usr/share/zoneinfo/right/Europe/Berlin
[ ${#missing[@]} -eq 0 ] && [ -e "$right_zones" ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
if [ ! -e "$right_zones" ] && apt-cache show tzdata-legacy >/dev/null 2>&1; then
  missing+=(tzdata-legacy)
fi
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
