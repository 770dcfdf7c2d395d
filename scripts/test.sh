#!/usr/bin/env bash
# Checks that every C++ file is laid out by .clang-format (scripts/format.sh --check); builds
# Lomvar once with clang and its lock checks (-Wthread-safety -Werror: a guarded field touched
# without its lock fails the build); builds it with warnings as errors and runs every test; then
# runs every test again under AddressSanitizer and UndefinedBehaviorSanitizer, the tests of
# concurrent code (sessions, the listener, the event path, the state lock, the log writer: the
# tests labelled tsan) under ThreadSanitizer, and each fuzz target for a short while. Any
# failure, sanitizer finding, fuzz finding or file out of format fails the run (scripts/format.sh
# formats them).
#
# Each step after the layout check is one CMake workflow preset that a developer can run alone:
#   cmake --workflow --preset thread-safety                (build with the lock checks)
#   cmake --workflow --preset test | asan-ubsan | tsan     (build and test)
#   cmake --workflow --preset fuzz && fuzz/run.sh SECONDS  (build and fuzz)
# Environment: LOMVAR_FUZZ_SECONDS, how long each fuzz target runs here (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
# clang checks the locks and, with its runtime libraries (libFuzzer), builds the fuzz targets;
# clang-format checks the layout.
scripts/deps.sh clang libclang-rt-14-dev clang-format

jobs=$(nproc)
step() { printf '\n==== %s (%s)\n' "$1" "$(date +%T)"; }

step "Layout of the C++ files"
scripts/format.sh --check

step "clang with its lock checks: build"
cmake --preset thread-safety >/dev/null
cmake --build --preset thread-safety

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
