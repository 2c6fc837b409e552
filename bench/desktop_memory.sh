#!/usr/bin/env bash
# Memory and CPU of the whole program with its six windows on an X desktop:
# proportional memory (PSS, /proc/PID/smaps_rollup) of the program and every
# process it started (the web processes), once idle for a while, and the CPU
# all of them use over a minute with the pet page animating. The same for the
# browser transport with its visible windows in Chromium app windows (the
# program plus every Chromium process). On a private Xvfb with xcompmgr, both
# started here and stopped by process id. Reports only; it asserts nothing.
#
#   bench/desktop_memory.sh                 # uses build/src/tovikfelba
#   SETTLE_SECONDS=20 CPU_SECONDS=60 BUILD=other-build bench/desktop_memory.sh
set -euo pipefail

BUILD=${BUILD:-build}
EXE=${EXE:-$BUILD/src/tovikfelba}
SETTLE_SECONDS=${SETTLE_SECONDS:-20}
CPU_SECONDS=${CPU_SECONDS:-60}
[ -x "$EXE" ] || { echo "no executable at $EXE (run make build first)" >&2; exit 1; }
EXE=$(realpath "$EXE")

work=$(mktemp -d)
xvfb="" xcompmgr="" program="" browsers=()
cleanup() {
  for p in "${browsers[@]}" $program $xcompmgr $xvfb; do kill "$p" 2>/dev/null || true; done
  sleep 0.5
  rm -rf "$work"
}
trap cleanup EXIT

clk_tck=$(getconf CLK_TCK)

# Every process below the given ones, and they themselves.
tree() {
  awk -v roots="$*" '
    BEGIN { n = split(roots, r, " "); for (i = 1; i <= n; i++) keep[r[i]] = 1 }
    FNR == 1 { line = $0; sub(/^[0-9]+ \(.*\) /, "", line); split(line, f, " "); pid = FILENAME; gsub(/[^0-9]/, "", pid); parent[pid] = f[2] }
    END {
      do { grown = 0; for (p in parent) if (!(p in keep) && (parent[p] in keep)) { keep[p] = 1; grown = 1 } } while (grown)
      for (p in keep) print p
    }' /proc/[0-9]*/stat 2>/dev/null
}

pss_kb() {
  local total=0 v
  for p in $(tree "$@"); do
    v=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || true)
    total=$(( total + ${v:-0} ))
  done
  echo "$total"
}

ticks() {
  local total=0 v
  for p in $(tree "$@"); do
    v=$(awk '{ line = $0; sub(/^[0-9]+ \(.*\) /, "", line); split(line, f, " "); print f[12] + f[13] }' "/proc/$p/stat" 2>/dev/null || true)
    total=$(( total + ${v:-0} ))
  done
  echo "$total"
}

# "name PSS" per process below the given ones, largest first.
breakdown() {
  for p in $(tree "$@"); do
    v=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || true)
    [ -n "$v" ] && printf '%s %s\n' "$(cat "/proc/$p/comm" 2>/dev/null)" "$v"
  done | awk '{ kb[$1] += $2 } END { for (n in kb) printf "    %-18s %7.1f MB\n", n, kb[n] / 1024 }' | sort -k2 -rn
}

count_named() {
  local n=0
  for p in $(tree "$1"); do
    grep -q "^$2" "/proc/$p/comm" 2>/dev/null && n=$((n + 1))
  done
  echo "$n"
}

# The X server picks a free display itself.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 2> "$work/xvfb.log" &
xvfb=$!
exec 3>&-
until [ -s "$work/display" ]; do kill -0 "$xvfb" || { cat "$work/xvfb.log" >&2; exit 1; }; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY
xcompmgr -n 2> /dev/null &
xcompmgr=$!
# No GPU in Xvfb: WebKit draws without accelerated compositing.
export WEBKIT_DISABLE_COMPOSITING_MODE=1

start_program() {  # $1: run name, then program arguments
  local name=$1; shift
  mkdir -p "$work/$name/appdata" "$work/$name/xdg-data" "$work/$name/xdg-cache" "$work/$name/run"
  chmod 700 "$work/$name/run"
  APPDATA="$work/$name/appdata" TOVIKFELBA_RUNTIME_PORT=0 XDG_DATA_HOME="$work/$name/xdg-data" \
    XDG_CACHE_HOME="$work/$name/xdg-cache" XDG_RUNTIME_DIR="$work/$name/run" \
    "$EXE" "$@" 2> "$work/$name/stderr" &
  program=$!
  until grep -q '^\[tovik\] local HTTP API' "$work/$name/stderr"; do
    kill -0 "$program" 2>/dev/null || { echo "the program ended early:" >&2; cat "$work/$name/stderr" >&2; exit 1; }
    sleep 0.05
  done
}

stop_program() {
  for p in "${browsers[@]}"; do kill "$p" 2>/dev/null || true; done
  kill -TERM "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  for p in "${browsers[@]}"; do wait "$p" 2>/dev/null || true; done
  program="" browsers=()
}

measure() {  # roots...; prints "pss_kb cpu_percent"
  sleep "$SETTLE_SECONDS"
  local pss c0 c1
  pss=$(pss_kb "$@")
  c0=$(ticks "$@")
  sleep "$CPU_SECONDS"
  c1=$(ticks "$@")
  awk -v p="$pss" -v a="$c0" -v b="$c1" -v hz="$clk_tck" -v s="$CPU_SECONDS" 'BEGIN { printf "%d %.2f\n", p, (b - a) / hz / s * 100 }'
}

# The desktop transport.
start_program desktop --transport=desktop
read -r desktop_pss desktop_cpu < <(measure "$program")
web_processes=$(count_named "$program" WebKitWebProces)
desktop_program_pss=$(awk '/^Pss:/ {print $2}' "/proc/$program/smaps_rollup")
desktop_breakdown=$(breakdown "$program")
stop_program

# The browser transport, its visible windows as Chromium app windows.
browser_line="browser transport: chromium not on PATH, not measured"
chromium=$(command -v chromium || command -v chromium-browser || true)
if [ -n "$chromium" ]; then
  start_program browser --transport=browser
  flags=(--user-data-dir="$work/browser/profile" --no-first-run --disable-sync --disable-component-update)
  [ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
  until grep -q '^\[tovik\] window pet ' "$work/browser/stderr"; do sleep 0.05; done
  while read -r url; do
    "$chromium" "${flags[@]}" --app="$url" > /dev/null 2>&1 &
    browsers+=($!)
  done < <(sed -n 's/^\[tovik\] window [^ ]* visible \(http:[^ ]*\)$/\1/p' "$work/browser/stderr")
  read -r browser_pss browser_cpu < <(measure "$program" "${browsers[@]}")
  browser_program_pss=$(awk '/^Pss:/ {print $2}' "/proc/$program/smaps_rollup")
  browser_breakdown=$(breakdown "$program" "${browsers[@]}")
  browser_line=$(awk -v p="$browser_pss" -v b="$browser_program_pss" -v c="$browser_cpu" 'BEGIN {
    printf "browser transport + Chromium: PSS %7.1f MB in all (back end %5.1f MB), CPU %6.2f %% of one core", p / 1024, b / 1024, c }')
  browser_line+=$'\n'"$browser_breakdown"
  stop_program
fi

awk -v p="$desktop_pss" -v b="$desktop_program_pss" -v c="$desktop_cpu" -v w="$web_processes" \
    -v settle="$SETTLE_SECONDS" -v secs="$CPU_SECONDS" 'BEGIN {
  printf "after %ss idle, CPU over %ss with the pet page animating\n", settle, secs
  printf "desktop transport:            PSS %7.1f MB in all (back end %5.1f MB, %d web process), CPU %6.2f %% of one core   (goal: <= 150 MB)\n",
         p / 1024, b / 1024, w, c
}'
echo "$desktop_breakdown"
echo "$browser_line"
