#!/usr/bin/env bash
# Installs the Debian packages that building and testing Lomvar need, when any is missing.
# Usage: scripts/deps.sh [EXTRA-PACKAGE...]
set -euo pipefail
# The report tool: CLI11, fmt, Hinnant's date with the system's tz database, Boost.JSON; its
# tests read the iCalendar export back with Python's icalendar and render the HTML page in Debian's
# headless chromium.
packages=(cmake ninja-build g++ libboost1.81-dev libboost-json1.81-dev libcli11-dev libfmt-dev
  libhowardhinnant-date-dev libgtest-dev libbenchmark-dev tzdata curl python3 python3-icalendar chromium "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "Installing: ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
