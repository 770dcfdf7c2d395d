#!/usr/bin/env bash
# Builds the fuzz targets (CMake preset "fuzz": clang, libFuzzer, ASan and UBSan) and runs each
# for a set time on its seed corpus, several at once.
#
# Usage: fuzz/run.sh SECONDS [TARGET...]
#   SECONDS   how long each target runs
#   TARGET    rfc3339 form flags replay log_string json_string session (default: all)
# Environment: FUZZ_JOBS  targets run at the same time (default: the number of cores)
#              FUZZ_BUILD the build directory (default: build/fuzz)
#
# A target's dictionary, fuzz/TARGET.dict, is used where there is one. New inputs that reach new
# code go to FUZZ_BUILD/corpus/TARGET, which later runs start from; a finding goes to
# FUZZ_BUILD/artifacts/TARGET/ and makes the script fail. Each target's output is in
# FUZZ_BUILD/logs/TARGET.log. To replay a finding: FUZZ_BUILD/fuzz/fuzz_TARGET FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

all=(rfc3339 form flags replay log_string json_string session)
if (($# < 1)) || ! [[ $1 =~ ^[0-9]+$ ]]; then
  sed -n '5,9p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
seconds=$1
shift
targets=("$@")
((${#targets[@]})) || targets=("${all[@]}")
build=${FUZZ_BUILD:-build/fuzz}
parallel=${FUZZ_JOBS:-$(nproc)}

if [ "$build" = build/fuzz ]; then
  cmake --preset fuzz >/dev/null
else
  cmake --preset fuzz -B "$build" >/dev/null
fi
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

run() {
  local t=$1
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t" "$build/logs"
  local dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  # -timeout: an input that takes this long is a finding (a hang); -rss_limit_mb likewise.
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" "${dict[@]}" \
    "$build/corpus/$t" "fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1
}

pids=()
names=()
for t in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= parallel)); do sleep 1; done
  run "$t" &
  pids+=($!)
  names+=("$t")
done

failed=0
for i in "${!pids[@]}"; do
  t=${names[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  log=$build/logs/$t.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  corpus=$(find "$build/corpus/$t" -type f | wc -l)
  if ((status == 0)); then
    printf 'fuzz %-12s ok      %10s executions  %7s/s  corpus %s\n' "$t" "${execs:-?}" "${rate:-?}" "$corpus"
  else
    failed=1
    printf 'fuzz %-12s FAILED  %10s executions  (exit %s) see %s\n' "$t" "${execs:-?}" "$status" "$log"
    grep -E '^(PROPERTY FAILED|==[0-9]+==ERROR|SUMMARY|.*runtime error:|  )' "$log" | head -20 || true
    ls "$build/artifacts/$t/" 2>/dev/null | sed "s|^|  artifact: $build/artifacts/$t/|"
  fi
done
exit "$failed"
