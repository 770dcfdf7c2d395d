#!/usr/bin/env bash
# Installs the Debian packages that Lomvar needs, when any is missing.
# Usage: scripts/deps.sh [--run] [EXTRA-PACKAGE...]
#   --run  only what building and running the service needs (no GoogleTest, no Google Benchmark)
# Boost is the newest libboost1.NN-dev, 1.81 or later, that the archive offers (or that is
# installed already).
set -euo pipefail
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
updated=""
update() { [ -n "$updated" ] || { $sudo apt-get update -qq; updated=1; }; }

run_only=""
if [ "${1:-}" = --run ]; then
  run_only=1
  shift
fi

# The newest Boost of at least 1.81: installed, or else offered by the archive.
boost_packages() { dpkg-query -W -f='${Package}\n' 'libboost1.*-dev' 2>/dev/null; }
newest_boost() {
  grep -E '^libboost1\.[0-9]+-dev$' | sort -t. -k2,2n | awk -F'[.-]' '$2 >= 81' | tail -n 1
}
boost=$(boost_packages | while read -r p; do installed "$p" && echo "$p"; done | newest_boost || true)
if [ -z "$boost" ]; then
  update
  boost=$(apt-cache search --names-only '^libboost1\.[0-9]+-dev$' | cut -d' ' -f1 | newest_boost || true)
fi
if [ -z "$boost" ]; then
  echo "deps.sh: the archive offers no libboost1.NN-dev of version 1.81 or later" >&2
  exit 1
fi

# Boost.JSON comes in a package of its own, of the same version.
boost_json=${boost/libboost/libboost-json}
# The report tool builds with the service: CLI11, fmt, Hinnant's date with the system's tz database.
packages=(cmake ninja-build g++ "$boost" "$boost_json" libcli11-dev libfmt-dev
  libhowardhinnant-date-dev tzdata curl)
# The tests read the report tool's iCalendar export back with Python's icalendar, render its
# HTML pages in Debian's headless chromium, and put Debian's nginx with TLS and a password (openssl
# makes the certificate) in front of the service.
[ -n "$run_only" ] || packages+=(libgtest-dev libbenchmark-dev python3 python3-icalendar chromium
  nginx openssl)
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  update
  # A package that comes with a service (nginx) does not start it: the tests start their own.
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
    trap '$sudo rm -f "$policy"' EXIT
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
