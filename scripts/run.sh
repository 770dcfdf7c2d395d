#!/usr/bin/env bash
# Builds Lomvar and runs it on port 8080 with its event log in var/eventlog under the checkout.
# Extra arguments go to the service.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DLOMVAR_BENCHMARKS=OFF >/dev/null
cmake --build build/release --target lomvar
mkdir -p var
exec build/release/lomvar -eventlog var/eventlog "$@"
