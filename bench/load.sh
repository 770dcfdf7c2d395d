#!/usr/bin/env bash
# Load figures for Lomvar, on loopback only. Builds the service (Release, in build/load), then
#   1. GET /event?name=x, GET /tags and GET / at 1, 64 and 512 connections (wrk, 5 s each);
#   2. nginx answering a fixed "null" on 127.0.0.1:8081 vs GET /tags on an empty table (the same
#      4-byte body), wrk -t8 -c128 -d10s each, and nginx at 8 connections;
#   3. the append floor (bench/load/append_floor.cc: open, append one line, close, the event's
#      three log lines in one write to /dev/null, for 10 s) vs GET /event?name=x,
#      wrk -t8 -c128 -d10s, then at 8 connections and at 1;
#   4. the resident memory that 10,000 idle keep-alive connections hold (each sent GET /tags and
#      read the answer);
#   5. GET /state and GET / on a table of 1,000 tags x 365 days, wrk -t8 -c8 -d10s each, and how
#      long an event and a fresh GET /tags take while 8 clients read /state over and over;
# and prints a summary with the targets. Every run is bounded in time; the service, nginx and the
# clients run from a temporary directory that is removed at the end, and everything started here
# is stopped on exit. The service always runs on port 8080 with TZ=Europe/Berlin and its standard
# error sent to /dev/null.
#
# Usage: bench/load.sh [--perf] [--bin PATH] [--rounds | --big-page | --readers] [--against PATH]...
#   --perf      after cases 2, 3 and 5, load the service again for a few seconds under
#               `perf record -g` and print the top of `perf report --no-children`
#   --bin PATH  use this service binary instead of building one
#   --rounds    only the side-by-side rounds of the event path: three rounds, each going
#               round-robin over 1, 8 and 128 connections (wrk -t1/-t8, 3 s each) through nginx's
#               fixed answer, the event floor server (bench/load/event_floor_server.cc: each
#               request answered as an event with only the system calls that an event needs,
#               appends under one mutex), GET /event?name=x, GET /tags and, for each --against PATH,
#               GET /event?name=x on that other binary (an older build, say); every round is
#               printed, then the best of the three with the ratios to nginx, the spread of each
#               figure over the rounds and the targets
#   --big-page  only how long an event and a redirect wait beside a large summary page: on a
#               table of 300,000 tags (one event each, all in the last day), three rounds, each
#               going round-robin over this binary and each --against PATH; each
#               gets a fresh copy of the log and 6 s of bench/load/beside_big_page.py (one
#               connection fetching GET / over and over, two others sending GET /event?name=x and
#               GET //x in turn); every round is printed, then the lowest p99 and maximum of each
#               binary and the targets
#   --readers   only what peers that send GET /state and read nothing hold: on a table of 1,700
#               tags x 365 days (a body of about 8.4 MB), for this binary and each --against, the
#               resident memory idle, with one such peer, with 150 and a few seconds after they
#               closed (bench/load/silent_readers.py), against the targets
# Needs wrk, nginx (installed with apt-get when missing), python3 (standard library only), g++,
# cmake, ninja, curl and ss.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR="$ROOT/build/load"
PORT=8080
NGINX_PORT=8081
BASE="http://127.0.0.1:$PORT"
PERF=0
BIN=""
ROUNDS=0
AGAINST=()  # other service binaries measured beside this one
BIG_PAGE=0
READERS=0

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }
die() { echo "load.sh: $*" >&2; exit 1; }

while [[ $# -gt 0 ]]; do
  case $1 in
    --perf) PERF=1 ;;
    --bin) [[ $# -ge 2 ]] || die "--bin needs a path"; BIN=$2; shift ;;
    --rounds) ROUNDS=1 ;;
    --big-page) BIG_PAGE=1 ;;
    --readers) READERS=1 ;;
    --against) [[ $# -ge 2 ]] || die "--against needs a path"; AGAINST+=("$2"); shift ;;
    -h | --help) usage; exit 0 ;;
    *) die "unknown argument: $1 (see --help)" ;;
  esac
  shift
done
(( ROUNDS + BIG_PAGE + READERS <= 1 )) || die "--rounds, --big-page and --readers are separate runs"

# --- tools -------------------------------------------------------------------------------------

if ! command -v wrk >/dev/null || ! command -v nginx >/dev/null; then
  echo "== installing wrk and nginx-light"
  apt_get=(apt-get)
  [[ $(id -u) -eq 0 ]] || apt_get=(sudo apt-get)
  "${apt_get[@]}" install -y wrk nginx-light >/dev/null || { "${apt_get[@]}" update >/dev/null &&
    "${apt_get[@]}" install -y wrk nginx-light >/dev/null; } || die "cannot install wrk and nginx"
fi
for tool in wrk nginx python3 g++ curl ss timeout; do
  command -v "$tool" >/dev/null || die "missing tool: $tool"
done
if [[ $PERF -eq 1 ]] && ! command -v perf >/dev/null; then
  echo "load.sh: perf is missing; profiles are skipped" >&2
  PERF=0
fi
NGINX=$(command -v nginx)

# 10,000 idle connections need as many descriptors in the client (the service raises its own
# limit to the hard one).
if [[ $(ulimit -Hn) != unlimited && $(ulimit -Hn) -lt 12000 ]]; then
  ulimit -Hn 65536 2>/dev/null || die "the hard limit on open files is $(ulimit -Hn); 12000 needed"
fi
ulimit -Sn "$(ulimit -Hn)"

# --- processes and clean-up ----------------------------------------------------------------------

WORK=$(mktemp -d /tmp/lomvar-load.XXXXXX)
PIDS=()  # everything started in the background that may still run

forget() {
  local keep=() p
  for p in "${PIDS[@]}"; do [[ $p == "$1" ]] || keep+=("$p"); done
  PIDS=("${keep[@]}")
}

# Stops one process started here: TERM, then KILL after 5 s.
stop_pid() {
  local pid=$1 i
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  fi
  wait "$pid" 2>/dev/null || true
  forget "$pid"
}

cleanup() {
  local p
  trap - EXIT INT TERM
  for p in "${PIDS[@]}"; do stop_pid "$p"; done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The pid that listens on TCP port $1, empty when none.
listener_pid() {
  ss -ltnpH "sport = :$1" 2>/dev/null | grep -o 'pid=[0-9]*' | head -n1 | cut -d= -f2
}

port_taken() { [[ -n $(ss -ltnH "sport = :$1" 2>/dev/null) ]]; }

# Waits up to 120 s for port $1 to be free (someone else may be using it for a moment).
wait_port_free() {
  local i
  for ((i = 0; i < 1200; i++)); do
    port_taken "$1" || return 0
    if ((i % 100 == 0)); then echo "   port $1 is taken (pid $(listener_pid "$1")); waiting"; fi
    sleep 0.1
  done
  die "port $1 stays taken by pid $(listener_pid "$1")"
}

# Waits up to $3 seconds until process $2 listens on port $1 (nginx's workers share the socket
# with the master, so any of the socket's users may be listed first).
wait_listening() {
  local port=$1 pid=$2 limit=$(($3 * 10)) i
  for ((i = 0; i < limit; i++)); do
    kill -0 "$pid" 2>/dev/null || die "process $pid ended before it listened on port $port"
    if ss -ltnpH "sport = :$port" 2>/dev/null | grep -q "pid=$pid,"; then return 0; fi
    sleep 0.1
  done
  die "process $pid does not listen on port $port after $3 s"
}

expect_200() {
  local code
  code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 10 "$1" || true)
  [[ $code == 200 ]] || die "$1 answers ${code:-nothing}, not 200"
}

LOMVAR_PID=""
# Starts the service on event log $1 and waits up to $2 seconds for its listener. Sets
# LOMVAR_PID and STARTUP_SECONDS.
start_lomvar() {
  local log=$1 limit=$2 t0 t1
  wait_port_free "$PORT"
  t0=$(date +%s.%N)
  TZ=Europe/Berlin "${SERVICE_BIN:-$BIN}" -eventlog "$log" </dev/null >/dev/null 2>&1 &
  LOMVAR_PID=$!
  PIDS+=("$LOMVAR_PID")
  wait_listening "$PORT" "$LOMVAR_PID" "$limit"
  t1=$(date +%s.%N)
  STARTUP_SECONDS=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
  expect_200 "http://127.0.0.1:$PORT/tags"
}

# Dies unless the service started here is still the one on the port: another program that takes
# port 8080 once ours is gone must not get our load.
assert_serving() {
  { [[ -n $LOMVAR_PID ]] && kill -0 "$LOMVAR_PID" 2>/dev/null; } || die "the service has ended"
  ss -ltnpH "sport = :$PORT" 2>/dev/null | grep -q "pid=$LOMVAR_PID," ||
    die "port $PORT is no longer served by the service started here"
}

stop_lomvar() {
  [[ -n $LOMVAR_PID ]] && stop_pid "$LOMVAR_PID"
  LOMVAR_PID=""
}

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# --- measuring -----------------------------------------------------------------------------------

# run_wrk NAME THREADS CONNS SECONDS URL [other]: sets RPS (requests per second) and ERRS (non-2xx
# answers plus socket errors); checks that the service still runs, unless "other" serves URL.
run_wrk() {
  local name=$1 threads=$2 conns=$3 secs=$4 url=$5 out="$WORK/wrk.txt" pid
  local service=1  # the service answers on BASE, unless a sixth argument says "other"
  [[ $url == "$BASE"* && ${6:-} != other ]] || service=0
  [[ $service -eq 0 ]] || assert_serving
  timeout $((secs + 30)) wrk -t"$threads" -c"$conns" -d"${secs}s" --timeout 10s "$url" \
    >"$out" 2>&1 &
  pid=$!
  PIDS+=("$pid")
  wait "$pid" || true
  forget "$pid"
  [[ $service -eq 0 ]] || assert_serving
  RPS=$(awk '/^Requests\/sec:/ { printf "%.0f", $2 }' "$out")
  [[ -n $RPS ]] || { cat "$out" >&2; die "wrk gave no figure for $url"; }
  ERRS=$(awk '/Non-2xx or 3xx responses:/ { n += $NF }
              /Socket errors:/ { gsub(/[^0-9 ]/, " "); for (i = 1; i <= NF; i++) n += $i }
              END { print n + 0 }' "$out")
  printf '   %-34s t%-2s c%-4s %ss  %10s req/s  errors %s\n' "$name" "$threads" "$conns" "$secs" \
    "$RPS" "$ERRS"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
meets() {
  awk -v v="$1" -v op="$2" -v t="$3" \
    'BEGIN { ok = (op == ">=") ? v + 0 >= t : v + 0 <= t; print (v != "n/a" && ok) ? "yes" : "NO" }'
}

PROFILES=""
# profile NAME URL THREADS CONNS: loads the service again and records it for 5 s with perf.
profile() {
  [[ $PERF -eq 1 ]] || return 0
  local name=$1 url=$2 threads=$3 conns=$4 data="$WORK/perf.data" pid report
  assert_serving
  timeout 40 wrk -t"$threads" -c"$conns" -d8s "$url" >/dev/null 2>&1 &
  pid=$!
  PIDS+=("$pid")
  sleep 1
  timeout 30 perf record -g -p "$LOMVAR_PID" -o "$data" -- sleep 5 >/dev/null 2>&1 || true
  wait "$pid" || true
  forget "$pid"
  report=$(perf report -i "$data" --no-children --stdio -g none --percent-limit 0.7 2>/dev/null |
    grep -v '^#' | grep -v '^$' | head -n 25 || true)
  PROFILES+=$'\n'"--- perf, $name ($url, wrk -t$threads -c$conns), self time:"$'\n'"$report"$'\n'
  rm -f "$data"
}

# gen_log FILE TAGS DAYS STEP: for each of DAYS days ending yesterday, one event per tag, STEP
# seconds apart from midnight (+01:00), tags named tag0000, tag0001, ...
gen_log() {
  python3 - "$@" <<'PY'
import datetime, sys
path, tags, days, step = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
assert tags * step < 86400, "the events of a day must fit in the day"
last = datetime.date.today() - datetime.timedelta(days=1)
first = last - datetime.timedelta(days=days - 1)
with open(path, "w", newline="") as f:
    for d in range(days):
        day = (first + datetime.timedelta(days=d)).isoformat()
        lines = []
        for i in range(tags):
            s = i * step
            lines.append(f"{day}T{s // 3600:02d}:{s // 60 % 60:02d}:{s % 60:02d}+01:00;tag{i:04d}\r\n")
        f.write("".join(lines))
PY
}

# gen_big_log FILE TAGS: one event for each of TAGS tags (tag0, tag1, ...), in whole seconds
# spread evenly over the 24 hours that end a minute ago, with Berlin's offset of the time.
gen_big_log() {
  python3 - "$@" <<'PY'
import datetime, sys, zoneinfo
path, tags = sys.argv[1], int(sys.argv[2])
berlin = zoneinfo.ZoneInfo("Europe/Berlin")
end = int(datetime.datetime.now().timestamp()) - 60
start = end - 86400
with open(path, "w", newline="") as f:
    lines = []
    for i in range(tags):
        t = datetime.datetime.fromtimestamp(start + i * 86400 // tags, berlin)
        lines.append(f"{t.isoformat()};tag{i}\r\n")
    f.write("".join(lines))
PY
}

# --- build -----------------------------------------------------------------------------------------

if [[ -z $BIN ]]; then
  echo "== building the service (Release) in $BUILD_DIR"
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DLOMVAR_BENCHMARKS=OFF >/dev/null
  cmake --build "$BUILD_DIR" --target lomvar >/dev/null || die "the build failed"
  BIN="$BUILD_DIR/lomvar"
fi
[[ -x $BIN ]] || die "no service binary at $BIN"
g++ -O2 -std=c++20 -Wall -Wextra -o "$WORK/append_floor" "$ROOT/bench/load/append_floor.cc" ||
  die "cannot build the append floor"
if [[ $ROUNDS -eq 1 ]]; then
  g++ -O2 -std=c++20 -Wall -Wextra -pthread -o "$WORK/event_floor_server" \
    "$ROOT/bench/load/event_floor_server.cc" || die "cannot build the event floor server"
fi

echo "== $(date -Is)  $(nproc) cores  load average $(cut -d' ' -f1-3 /proc/loadavg)" \
  " commit $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo '?')"
echo "   service $BIN; work dir $WORK"

# Starts nginx answering a fixed "null" on NGINX_URL; sets NGINX_PID.
start_nginx() {
  mkdir -p "$WORK/nginx/logs"
  cat >"$WORK/nginx/nginx.conf" <<EOF
worker_processes auto;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $WORK/nginx/client_body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    location / {
      default_type text/plain;
      return 200 "null";
    }
  }
}
EOF
  wait_port_free "$NGINX_PORT"
  "$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -e "$WORK/nginx/logs/error.log" \
    -g 'daemon off;' </dev/null >/dev/null 2>&1 &
  NGINX_PID=$!
  PIDS+=("$NGINX_PID")
  wait_listening "$NGINX_PORT" "$NGINX_PID" 30
  NGINX_URL="http://127.0.0.1:$NGINX_PORT/tags"
  expect_200 "$NGINX_URL"
  [[ $(curl -s --max-time 5 "$NGINX_URL") == null ]] || die "nginx does not answer null"
}

# --- the side-by-side rounds (--rounds) -------------------------------------------------------

if [[ $ROUNDS -eq 1 ]]; then
  for other in "${AGAINST[@]}"; do [[ -x $other ]] || die "no service binary at $other"; done
  CONNS=(1 8 128)
  ROUND_NUMBERS=(1 2 3)
  declare -A R
  start_nginx
  mkdir -p "$WORK/rounds"
  for round in "${ROUND_NUMBERS[@]}"; do
    echo "== round $round"
    for conns in "${CONNS[@]}"; do
      threads=$((conns < 8 ? conns : 8))
      run_wrk "nginx \"null\"" "$threads" "$conns" 3 "$NGINX_URL"
      R[nginx,$conns,$round]=$RPS
      rm -f "$WORK/rounds/eventlog"
      wait_port_free "$PORT"
      "$WORK/event_floor_server" "$PORT" "$WORK/rounds/eventlog" </dev/null >/dev/null 2>&1 &
      floor_pid=$!
      PIDS+=("$floor_pid")
      wait_listening "$PORT" "$floor_pid" 30
      run_wrk "event floor server" "$threads" "$conns" 3 "$BASE/event?name=x" other
      R[floor,$conns,$round]=$RPS
      stop_pid "$floor_pid"
      rm -f "$WORK/rounds/eventlog"
      start_lomvar "$WORK/rounds/eventlog" 30
      run_wrk "GET /event?name=x" "$threads" "$conns" 3 "$BASE/event?name=x"
      R[event,$conns,$round]=$RPS
      run_wrk "GET /tags" "$threads" "$conns" 3 "$BASE/tags"
      R[tags,$conns,$round]=$RPS
      stop_lomvar
      for i in "${!AGAINST[@]}"; do
        rm -f "$WORK/rounds/eventlog"
        SERVICE_BIN=${AGAINST[$i]} start_lomvar "$WORK/rounds/eventlog" 30
        run_wrk "GET /event?name=x (--against $((i + 1)))" "$threads" "$conns" 3 \
          "$BASE/event?name=x"
        R[against$i,$conns,$round]=$RPS
        run_wrk "GET /tags (--against $((i + 1)))" "$threads" "$conns" 3 "$BASE/tags"
        R[againsttags$i,$conns,$round]=$RPS
        stop_lomvar
      done
    done
  done
  stop_pid "$NGINX_PID"
  best() {
    local b=0 r
    for r in "${ROUND_NUMBERS[@]}"; do (( R[$1,$2,$r] > b )) && b=${R[$1,$2,$r]}; done
    echo "$b"
  }
  # The spread of a figure over the rounds: (highest - lowest) / highest, in per cent.
  spread() {
    local lo=0 hi=0 r v
    for r in "${ROUND_NUMBERS[@]}"; do
      v=${R[$1,$2,$r]}
      (( hi == 0 || v > hi )) && hi=$v
      (( lo == 0 || v < lo )) && lo=$v
    done
    awk -v lo="$lo" -v hi="$hi" 'BEGIN { if (hi > 0) printf "%.0f%%", 100 * (hi - lo) / hi; else print "n/a" }'
  }
  KINDS=(nginx floor event tags)
  declare -A TITLE=([nginx]="nginx" [floor]="event floor" [event]="/event" [tags]="/tags")
  for i in "${!AGAINST[@]}"; do
    KINDS+=("against$i" "againsttags$i")
    TITLE[against$i]="/event --against $((i + 1))"
    TITLE[againsttags$i]="/tags --against $((i + 1))"
  done
  echo
  for i in "${!AGAINST[@]}"; do echo "   --against $((i + 1)): ${AGAINST[$i]}"; done
  echo "== best of three (requests per second; ratio to nginx at the same count; spread of the rounds)"
  for conns in "${CONNS[@]}"; do
    n=$(best nginx "$conns")
    echo "   $conns connections:"
    for kind in "${KINDS[@]}"; do
      b=$(best "$kind" "$conns")
      printf '     %-22s %9s  (%s x nginx)  spread %s\n' "${TITLE[$kind]}" "$b" "$(ratio "$b" "$n")" \
        "$(spread "$kind" "$conns")"
    done
    e=$(best event "$conns")
    for i in "${!AGAINST[@]}"; do
      printf '     /event / --against %d: %s\n' "$((i + 1))" "$(ratio "$e" "$(best "against$i" "$conns")")"
    done
  done
  echo "   targets: /event not below any --against (within 3 %); at 1 connection >= 0.9 x the" \
    "event floor server ($(ratio "$(best event 1)" "$(best floor 1)")); /tags not below" \
    "--against's /tags"
  exit 0
fi

# --- an event and a redirect beside a large summary page (--big-page) ------------------------

if [[ $BIG_PAGE -eq 1 ]]; then
  for other in "${AGAINST[@]}"; do [[ -x $other ]] || die "no service binary at $other"; done
  BIG_TAGS=300000
  mkdir -p "$WORK/big"
  gen_big_log "$WORK/big/eventlog.orig" "$BIG_TAGS"
  echo "== GET / on $BIG_TAGS tags beside GET /event?name=x and GET //x (6 s a round)"
  log="$WORK/big/eventlog.orig"
  echo "   event log: $(wc -l <"$log") lines, $(wc -c <"$log") bytes," \
    "$(head -c 25 "$log") to $(tail -n 1 "$log" | head -c 25)"
  KINDS=(build)
  declare -A NAME=([build]="this build")
  declare -A SERVICE=([build]="$BIN")
  for i in "${!AGAINST[@]}"; do
    KINDS+=("against$i")
    NAME[against$i]="--against $((i + 1))"
    SERVICE[against$i]=${AGAINST[$i]}
  done
  declare -A B
  for round in 1 2 3; do
    echo "== round $round"
    for kind in "${KINDS[@]}"; do
      cp "$WORK/big/eventlog.orig" "$WORK/big/eventlog"
      SERVICE_BIN=${SERVICE[$kind]} start_lomvar "$WORK/big/eventlog" 300
      assert_serving
      out=$(timeout 180 python3 "$ROOT/bench/load/beside_big_page.py" "$PORT" 6) ||
        die "the client beside the big page failed: $out"
      assert_serving
      stop_lomvar
      read -r _ pages _ page_mean _ events _ ev50 _ ev99 _ evmax _ _ _ rd99 _ rdmax <<<"$out"
      B[$kind,ev99,$round]=$ev99 B[$kind,evmax,$round]=$evmax
      B[$kind,rd99,$round]=$rd99 B[$kind,rdmax,$round]=$rdmax
      printf '   %-10s started in %5s s; %3s pages, mean %6s ms;' "${NAME[$kind]}" \
        "$STARTUP_SECONDS" "$pages" "$page_mean"
      printf ' %5s events p50 %6s p99 %6s max %6s ms; redirect p99 %6s max %6s ms\n' \
        "$events" "$ev50" "$ev99" "$evmax" "$rd99" "$rdmax"
    done
  done
  lowest() { printf '%s\n' "${B[$1,$2,1]}" "${B[$1,$2,2]}" "${B[$1,$2,3]}" | sort -g | head -n1; }
  echo
  echo "== best of three (the lowest of the rounds, ms)"
  printf '   %-10s %10s %10s %13s %13s\n' "" "event p99" "event max" "redirect p99" "redirect max"
  for kind in "${KINDS[@]}"; do
    printf '   %-10s %10s %10s %13s %13s\n' "${NAME[$kind]}" "$(lowest "$kind" ev99)" \
      "$(lowest "$kind" evmax)" "$(lowest "$kind" rd99)" "$(lowest "$kind" rdmax)"
  done
  echo "   targets: an event within 100 ms, a redirect within 10 ms; this build:" \
    "event max $(meets "$(lowest build evmax)" '<=' 100)," \
    "redirect max $(meets "$(lowest build rdmax)" '<=' 10)"
  exit 0
fi

# --- peers that read nothing of a large /state (--readers) ----------------------------------

if [[ $READERS -eq 1 ]]; then
  for other in "${AGAINST[@]}"; do [[ -x $other ]] || die "no service binary at $other"; done
  PEERS=150
  mkdir -p "$WORK/readers"
  gen_log "$WORK/readers/eventlog.orig" 1700 365 50
  NAMES=("this build") BINS=("$BIN")
  for i in "${!AGAINST[@]}"; do NAMES+=("--against $((i + 1))") BINS+=("${AGAINST[$i]}"); done
  for i in "${!BINS[@]}"; do
    cp "$WORK/readers/eventlog.orig" "$WORK/readers/eventlog"
    SERVICE_BIN=${BINS[$i]} start_lomvar "$WORK/readers/eventlog" 300
    body=$(curl -s --max-time 60 "$BASE/state" | wc -c)
    out=$(timeout 300 python3 "$ROOT/bench/load/silent_readers.py" "$LOMVAR_PID" "$PORT" "$PEERS") ||
      die "the silent readers failed: $out"
    assert_serving
    stop_lomvar
    read -r _ idle _ one _ all _ closed <<<"$out"
    beyond=$(awk -v a="$all" -v o="$one" -v b="$body" 'BEGIN { printf "%.2f", (a - o) * 1024 / b }')
    after=$(awk -v c="$closed" -v i="$idle" 'BEGIN { printf "%.2f", c / i }')
    printf '   %-12s body %s bytes; VmRSS idle %s KiB, one peer %s, %s peers %s, closed %s KiB\n' \
      "${NAMES[$i]}" "$body" "$idle" "$one" "$PEERS" "$all" "$closed"
    printf '   %-12s %s peers hold %s bodies beyond one (target <= 1.5: %s); closed: %s x idle' \
      "" "$PEERS" "$beyond" "$(meets "$beyond" '<=' 1.5)" "$after"
    printf ' (target <= 2: %s)\n' "$(meets "$after" '<=' 2)"
  done
  exit 0
fi

# --- 1. the three reads and the event at 1, 64 and 512 connections ----------------------------------

echo "== 1. endpoints x connections (wrk -d5s; table of 10 tags x 30 days)"
mkdir -p "$WORK/one"
gen_log "$WORK/one/eventlog" 10 30 3600
start_lomvar "$WORK/one/eventlog" 60
declare -A MATRIX
PATHS=("/event?name=x" "/tags" "/")
for path in "/tags" "/" "/event?name=x"; do  # the appends last: they grow the table and the log
  expect_200 "$BASE$path"
  for conns in 1 64 512; do
    threads=$((conns < 8 ? conns : 8))
    run_wrk "GET $path" "$threads" "$conns" 5 "$BASE$path"
    MATRIX["$path,$conns"]="$RPS"
    [[ $ERRS == 0 ]] || MATRIX["$path,$conns"]="$RPS ($ERRS err)"
  done
done
stop_lomvar

# --- 2. nginx vs GET /tags ------------------------------------------------------------------------------

echo "== 2. nginx fixed \"null\" vs GET /tags on an empty table (wrk -t8 -c128 -d10s)"
mkdir -p "$WORK/two"
start_nginx

start_lomvar "$WORK/two/eventlog" 30  # no file yet: the table is empty and /tags is null
[[ $(curl -s --max-time 5 "$BASE/tags") == null ]] || die "GET /tags on an empty table is not null"

run_wrk "nginx return 200 null" 8 128 10 "$NGINX_URL"
NGINX_RPS=$RPS NGINX_ERRS=$ERRS
# At 8 connections the round trip, not the server, sets the rate: what nginx reaches there bounds
# what /event can reach at 8 connections (case 3).
run_wrk "nginx return 200 null" 8 8 10 "$NGINX_URL"
NGINX8_RPS=$RPS
stop_pid "$NGINX_PID"
run_wrk "lomvar GET /tags" 8 128 10 "$BASE/tags"
TAGS_RPS=$RPS TAGS_ERRS=$ERRS
TAGS_RATIO=$(ratio "$TAGS_RPS" "$NGINX_RPS")
echo "   ratio lomvar/nginx $TAGS_RATIO"
profile "GET /tags" "$BASE/tags" 8 128

# --- 3. the append floor vs GET /event ------------------------------------------------------------

echo "== 3. append floor vs GET /event?name=x (10 s each; wrk -t8 -c128)"
mkdir -p "$WORK/floor"
floor_out=$(timeout 40 "$WORK/append_floor" "$WORK/floor/eventlog" 10 2>/dev/null) ||
  die "the append floor failed: $floor_out"
FLOOR_RATE=$(sed -n 's/.*per_second=\([0-9]*\).*/\1/p' <<<"$floor_out")
echo "   append floor: $floor_out"
rm -f "$WORK/floor/eventlog"
expect_200 "$BASE/event?name=x"
run_wrk "lomvar GET /event?name=x" 8 128 10 "$BASE/event?name=x"
EVENT_RPS=$RPS EVENT_ERRS=$ERRS
EVENT_RATIO=$(ratio "$EVENT_RPS" "$FLOOR_RATE")
echo "   ratio lomvar/floor $EVENT_RATIO; event log now $(wc -l <"$WORK/two/eventlog") lines"
run_wrk "lomvar GET /event?name=x" 8 8 10 "$BASE/event?name=x"
EVENT8_RPS=$RPS
EVENT8_RATIO=$(ratio "$EVENT8_RPS" "$FLOOR_RATE")
run_wrk "lomvar GET /event?name=x" 1 1 10 "$BASE/event?name=x"
EVENT1_RPS=$RPS
echo "   at 8 connections: ratio $EVENT8_RATIO; at 1: $EVENT1_RPS/s"
profile "GET /event" "$BASE/event?name=x" 8 128
stop_lomvar
rm -f "$WORK/two/eventlog"

# --- 4. memory held by idle connections ----------------------------------------------------------------

IDLE=10000
echo "== 4. RSS of $IDLE idle keep-alive connections (each after one GET /tags)"
mkdir -p "$WORK/four"
gen_log "$WORK/four/eventlog" 10 30 3600
start_lomvar "$WORK/four/eventlog" 60
RSS_START=$(rss_kib "$LOMVAR_PID")
run_wrk "warm-up GET /tags" 8 64 2 "$BASE/tags"
assert_serving
idle_out=$(timeout 180 python3 - "$LOMVAR_PID" "$PORT" "$IDLE" <<'PY'
import socket, sys, time
pid, port, count = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])

def rss():
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])

request = f"GET /tags HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
time.sleep(0.5)
before = rss()
sockets = []
for i in range(count):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.sendall(request)
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            sys.exit(f"connection {i} closed before its answer ended")
        data += chunk
        head, sep, body = data.partition(b"\r\n\r\n")
        if not sep:
            continue
        if not head.startswith(b"HTTP/1.1 200 "):
            sys.exit(f"connection {i}: {head.splitlines()[0]!r}")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        if len(body) >= length:
            break
    sockets.append(s)
time.sleep(1.0)
after = rss()
for s in sockets:
    s.close()
time.sleep(1.0)
print(before, after, rss(), len(sockets))
PY
) || die "the idle-connection client failed: $idle_out"
assert_serving
read -r RSS_BEFORE RSS_AFTER RSS_CLOSED IDLE_OPEN <<<"$idle_out"
[[ $IDLE_OPEN == "$IDLE" ]] || die "only $IDLE_OPEN connections were opened"
KIB_PER_CONN=$(awk -v a="$RSS_AFTER" -v b="$RSS_BEFORE" -v n="$IDLE" \
  'BEGIN { printf "%.2f", (a - b) / n }')
echo "   VmRSS at start ${RSS_START} KiB, after warm-up ${RSS_BEFORE} KiB," \
  "with $IDLE idle connections ${RSS_AFTER} KiB, after closing them ${RSS_CLOSED} KiB"
echo "   $KIB_PER_CONN KiB per idle connection"
stop_lomvar

# --- 5. the reports on 1,000 tags x 365 days ---------------------------------------------------------

echo "== 5. GET /state and GET / on 1,000 tags x 365 days (wrk -t8 -c8 -d10s)"
mkdir -p "$WORK/five"
gen_log "$WORK/five/eventlog" 1000 365 60
echo "   event log: $(wc -l <"$WORK/five/eventlog") lines, $(wc -c <"$WORK/five/eventlog") bytes"
start_lomvar "$WORK/five/eventlog" 300
REPLAY_SECONDS=$STARTUP_SECONDS
echo "   started (replay included) in $REPLAY_SECONDS s"
expect_200 "$BASE/state"
curl -s --max-time 30 -o "$WORK/five/state.json" "$BASE/state"
STATE_BYTES=$(wc -c <"$WORK/five/state.json")
state_shape=$(python3 -c '
import json, sys
t = json.load(open(sys.argv[1]))
print(len(t), sum(len(d) for d in t.values()))' "$WORK/five/state.json")
read -r STATE_TAGS STATE_DAYS <<<"$state_shape"
echo "   /state: $STATE_BYTES bytes, $STATE_TAGS tags, $STATE_DAYS tag-days"
awk -v b="$STATE_BYTES" 'BEGIN { exit !(b > 4e6 && b < 7e6) }' ||
  echo "   WARNING: /state is not about 5 MB"
expect_200 "$BASE/"
run_wrk "GET /state" 8 8 10 "$BASE/state"
STATE_RPS=$RPS STATE_ERRS=$ERRS
run_wrk "GET /" 8 8 10 "$BASE/"
SUMMARY_RPS=$RPS SUMMARY_ERRS=$ERRS
# An event and a fresh /tags, each on a new connection, every 50 ms while 8 clients read /state
# over and over: how long they wait for the state lock that the reports hold.
timeout 40 wrk -t8 -c8 -d12s "$BASE/state" >/dev/null 2>&1 &
wrk_pid=$!
sleep 1
latencies=$(python3 - "$PORT" <<'PY'
import http.client, sys, time
port = int(sys.argv[1])
def once(path):
    start = time.perf_counter()
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    c.request("GET", path)
    c.getresponse().read()
    c.close()
    return (time.perf_counter() - start) * 1000
events, tags = [], []
end = time.time() + 9
while time.time() < end:
    events.append(once("/event?name=x"))
    tags.append(once("/tags"))
    time.sleep(0.05)
def pct(v, p):
    v = sorted(v)
    return v[min(len(v) - 1, int(len(v) * p))]
print("%.1f %.1f %.1f %.1f %d" % (pct(events, .5), pct(events, .99), pct(tags, .5), pct(tags, .99), len(events)))
PY
)
wait "$wrk_pid" 2>/dev/null || true
read -r EV_P50 EV_P99 TAGS_P50 TAGS_P99 LAT_N <<<"$latencies"
echo "   under 8 clients on /state: /event p50 $EV_P50 ms p99 $EV_P99 ms, /tags p50 $TAGS_P50 ms p99 $TAGS_P99 ms ($LAT_N each)"
# 30 clients that send GET /state and read nothing: what each holds in the service's resident
# memory, against the size of the body.
assert_serving
slow_out=$(timeout 120 python3 - "$LOMVAR_PID" "$PORT" 30 <<'PY'
import socket, sys, time
pid, port, count = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
def rss():
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
time.sleep(1.0)
before = rss()
sockets = []
for i in range(count):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.connect(("127.0.0.1", port))
    s.sendall(f"GET /state HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
    sockets.append(s)
# Until every body is made and waits for its reader.
last, stable = -1, 0
while stable < 6:
    time.sleep(0.5)
    now = rss()
    stable = stable + 1 if abs(now - last) < 1024 else 0
    last = now
print(before, last)
for s in sockets:
    s.close()
PY
) || die "the slow /state readers failed: $slow_out"
read -r SLOW_BEFORE SLOW_AFTER <<<"$slow_out"
SLOW_RATIO=$(awk -v a="$SLOW_AFTER" -v b="$SLOW_BEFORE" -v n=30 -v size="$STATE_BYTES" \
  'BEGIN { printf "%.2f", (a - b) * 1024 / n / size }')
echo "   30 readers of /state that read nothing: VmRSS $SLOW_BEFORE KiB before, $SLOW_AFTER KiB" \
  "with them: $SLOW_RATIO x the body each"
profile "GET / (1000 tags)" "$BASE/" 8 8
profile "GET /state (1000 tags)" "$BASE/state" 8 8
stop_lomvar

# --- summary ----------------------------------------------------------------------------------------------

echo
echo "== Summary (requests per second unless said otherwise)"
printf '   %-16s %12s %12s %12s\n' "wrk -d5s" "c=1 (t1)" "c=64 (t8)" "c=512 (t8)"
for path in "${PATHS[@]}"; do
  printf '   %-16s %12s %12s %12s\n' "GET $path" "${MATRIX[$path,1]}" "${MATRIX[$path,64]}" \
    "${MATRIX[$path,512]}"
done
echo
row() { printf '   %-44s %14s %10s %5s\n' "$@"; }
row "case" "figure" "target" "met"
row "nginx \"null\", wrk -t8 -c128 -d10s" "$NGINX_RPS" "" ""
row "lomvar GET /tags (null), wrk -t8 -c128 -d10s" "$TAGS_RPS" "" ""
row "  ratio lomvar/nginx" "$TAGS_RATIO" ">= 0.9" "$(meets "$TAGS_RATIO" '>=' 0.9)"
row "append floor, rounds/s" "$FLOOR_RATE" "" ""
row "lomvar GET /event?name=x, wrk -t8 -c128" "$EVENT_RPS" "" ""
row "  ratio lomvar/floor" "$EVENT_RATIO" ">= 0.75" "$(meets "$EVENT_RATIO" '>=' 0.75)"
row "lomvar GET /event?name=x, wrk -t8 -c8" "$EVENT8_RPS" "" ""
row "  ratio lomvar/floor" "$EVENT8_RATIO" ">= 0.65" "$(meets "$EVENT8_RATIO" '>=' 0.65)"
row "  ceiling: nginx \"null\" at -c8 / floor" "$(ratio "$NGINX8_RPS" "$FLOOR_RATE")" "" ""
row "lomvar GET /event?name=x, wrk -t1 -c1" "$EVENT1_RPS" "" ""
row "VmRSS before / with $IDLE idle conns, KiB" "$RSS_BEFORE/$RSS_AFTER" "" ""
row "  KiB per idle connection" "$KIB_PER_CONN" "<= 4" "$(meets "$KIB_PER_CONN" '<=' 4)"
row "start-up with 365,000 events, s" "$REPLAY_SECONDS" "" ""
row "/state size, bytes" "$STATE_BYTES" "~5 MB" ""
row "GET /state, 1000x365, wrk -t8 -c8 -d10s" "$STATE_RPS" ">= 60" "$(meets "$STATE_RPS" '>=' 60)"
row "GET /, 1000x365, wrk -t8 -c8 -d10s" "$SUMMARY_RPS" ">= 1000" \
  "$(meets "$SUMMARY_RPS" '>=' 1000)"
row "/event p99 beside 8 /state readers, ms" "$EV_P99" "< 100" "$(meets "$EV_P99" '<=' 100)"
row "fresh /tags p99 beside 8 /state readers, ms" "$TAGS_P99" "< 50" "$(meets "$TAGS_P99" '<=' 50)"
row "resident per slow /state reader, x body" "$SLOW_RATIO" "<= 1.15" \
  "$(meets "$SLOW_RATIO" '<=' 1.15)"
errors=$((NGINX_ERRS + TAGS_ERRS + EVENT_ERRS + STATE_ERRS + SUMMARY_ERRS))
[[ $errors -eq 0 ]] || echo "   WARNING: $errors failed requests in the side-by-side runs (see above)"
[[ -z $PROFILES ]] || printf '%s' "$PROFILES"
