#!/usr/bin/env bash
# Builds Lomvar's three programs (the service, lomvar-report and lomvar-event), says where they
# are, and runs the service on port 8080 with its event log in var/eventlog under the checkout.
# Extra arguments go to the service.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DLOMVAR_BENCHMARKS=OFF >/dev/null
cmake --build build/release --target lomvar lomvar-report lomvar-event
mkdir -p var
cat >&2 <<TEXT

Built in $PWD/build/release:
  lomvar         the service, now running on port 8080 with its event log in var/eventlog
  lomvar-report  reports; from the checkout: build/release/lomvar-report --eventlog var/eventlog
  lomvar-event   the client; from the checkout: scripts/lomvar-event (it reads var/eventlog)
Ctrl-C stops the service.

TEXT
exec build/release/lomvar -eventlog var/eventlog "$@"
