#!/usr/bin/env bash
# Start-up and idle cost of the program, beside a trivial C++ program started
# the same way: time until the local API answers, resident memory after 10 s,
# CPU used over 60 s of idling. Reports only; it asserts nothing.
#
#   bench/startup_bench.sh            # uses build/src/tovikfelba
#   BUILD=other-build IDLE_SECONDS=20 bench/startup_bench.sh
set -euo pipefail

BUILD=${BUILD:-build}
EXE=${EXE:-$BUILD/src/tovikfelba}
SETTLE_SECONDS=${SETTLE_SECONDS:-10}
IDLE_SECONDS=${IDLE_SECONDS:-60}
[ -x "$EXE" ] || { echo "no executable at $EXE (run make build first)" >&2; exit 1; }

work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
clk_tck=$(getconf CLK_TCK)

# The trivial program: started and waited for, the same way, five times.
best_trivial=$(trivial_start_us "$work")

# The program on a fresh base folder; the system picks its port, which it prints.
mkdir -p "$work/appdata"
t0=$(now_ns)
APPDATA="$work/appdata" TOVIKFELBA_RUNTIME_PORT=0 "$EXE" 2> "$work/stderr" &
pid=$!
port=""
while [ -z "$port" ]; do
  kill -0 "$pid" 2>/dev/null || { echo "the program ended early:" >&2; cat "$work/stderr" >&2; exit 1; }
  port=$(sed -n 's/^\[tovik\] local HTTP API on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/stderr" | head -n1)
  [ -n "$port" ] || sleep 0.002
done
until curl -fs -o /dev/null "http://127.0.0.1:$port/api/status"; do sleep 0.002; done
t1=$(now_ns)
ready_us=$(( (t1 - t0) / 1000 ))

sleep "$SETTLE_SECONDS"
rss_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
cpu0=$(ticks "$pid")
sleep "$IDLE_SECONDS"
cpu1=$(ticks "$pid")

kill -TERM "$pid"
code=0
wait "$pid" || code=$?
pid=""

awk -v ready="$ready_us" -v trivial="$best_trivial" -v rss="$rss_kb" -v c0="$cpu0" -v c1="$cpu1" \
    -v hz="$clk_tck" -v idle="$IDLE_SECONDS" -v code="$code" 'BEGIN {
  ratio = trivial > 0 ? ready / trivial : 0
  cpu = (c1 - c0) / hz / idle * 100
  printf "trivial program start:       %10.1f ms\n", trivial / 1000
  printf "ready (local API answers):   %10.1f ms   (%.1fx the trivial program; goal <= 3x)\n", ready / 1000, ratio
  printf "resident memory after %ss:  %10.1f MB   (goal <= 25 MB)\n", 10, rss / 1024
  printf "CPU over %ss idle:           %10.3f %% of one core (goal <= 0.1 %%)\n", idle, cpu
  printf "exit code after SIGTERM:     %10d\n", code
}'
