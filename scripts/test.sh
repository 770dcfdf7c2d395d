#!/usr/bin/env bash
# Builds Lomvar with warnings as errors and runs every test; then runs every test again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the tests of concurrent code (sessions, the
# listener, the intake, the state lock, the log writer) under ThreadSanitizer, and each fuzz
# target for a short while. Any failure, sanitizer finding or fuzz finding fails the run.
#
# Each step is one CMake workflow preset that a developer can run alone:
#   cmake --workflow --preset test | asan-ubsan | tsan     (build and test)
#   cmake --workflow --preset fuzz && fuzz/run.sh SECONDS  (build and fuzz)
# Environment: LOMVAR_FUZZ_SECONDS, how long each fuzz target runs here (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
# clang and its runtime libraries (libFuzzer) build the fuzz targets.
scripts/deps.sh clang libclang-rt-14-dev

jobs=$(nproc)
step() { printf '\n==== %s (%s)\n' "$1" "$(date +%T)"; }

step "Build and test"
cmake --preset test >/dev/null
cmake --build --preset test
ctest --preset test -j "$jobs"

step "AddressSanitizer + UndefinedBehaviorSanitizer: every test"
cmake --preset asan-ubsan >/dev/null
cmake --build --preset asan-ubsan
ctest --preset asan-ubsan -j "$jobs"

step "ThreadSanitizer: the tests of concurrent code"
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan -j "$jobs"

step "Fuzz targets, ${LOMVAR_FUZZ_SECONDS:-20} s each"
fuzz/run.sh "${LOMVAR_FUZZ_SECONDS:-20}"
step "Done"
