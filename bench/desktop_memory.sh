#!/usr/bin/env bash
# Memory and CPU of the whole program with its six windows on an X desktop:
# proportional and unique memory (PSS and USS, /proc/PID/smaps_rollup) of the
# program and every process it started (the web processes), once idle for a
# while, and the CPU each of them uses over a minute with the pet page
# animating. The same for the browser transport with its visible windows in
# Chromium app windows (the program plus every Chromium process). PSS moves
# with whatever else on the machine maps the same libraries; USS does not.
# The web engine alone (bench/web_engine_floor.cpp) is measured the same way.
# Start-up of the desktop transport: time to the local API answering and to
# the pet drawn on screen, beside a trivial program started the same way. On a
# private Xvfb with xcompmgr, both started here and stopped by process id.
# Reports only; it asserts nothing.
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

# Every process below the given ones, and they themselves. Each stat line is
# read by the shell itself, since processes come and go while the list is read.
tree() {
  local f line
  for f in /proc/[0-9]*/stat; do
    read -r line 2> /dev/null < "$f" && printf '%s\n' "$line"
  done | awk -v roots="$*" '
    BEGIN { n = split(roots, r, " "); for (i = 1; i <= n; i++) keep[r[i]] = 1 }
    { pid = $1; line = $0; sub(/^[0-9]+ \(.*\) /, "", line); split(line, f, " "); parent[pid] = f[2] }
    END {
      do { grown = 0; for (p in parent) if (!(p in keep) && (parent[p] in keep)) { keep[p] = 1; grown = 1 } } while (grown)
      for (p in keep) print p
    }'
}

# One line per process below the given ones: "pid name pss_kb uss_kb ticks".
sample() {
  local v
  for p in $(tree "$@"); do
    v=$(awk '/^Pss:/ { pss = $2 } /^Private_(Clean|Dirty|Hugetlb):/ { uss += $2 } END { if (pss != "") print pss, uss + 0 }' \
          "/proc/$p/smaps_rollup" 2>/dev/null || true)
    [ -n "$v" ] || continue
    printf '%s %s %s %s\n' "$p" "$(tr ' ' '_' < "/proc/$p/comm" 2>/dev/null)" "$v" \
      "$(awk '{ line = $0; sub(/^[0-9]+ \(.*\) /, "", line); split(line, f, " "); print f[12] + f[13] }' "/proc/$p/stat" 2>/dev/null || echo 0)"
  done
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
# The program picks WebKit's rendering itself: nothing set here that \`make run\` lacks.
unset WEBKIT_DISABLE_COMPOSITING_MODE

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

# Settles, samples memory, and samples CPU over CPU_SECONDS; prints the totals
# "pss_kb uss_kb cpu_percent" and leaves the per-name table in $work/$1.table.
measure() {  # run name, roots...
  local name=$1; shift
  sleep "$SETTLE_SECONDS"
  sample "$@" > "$work/$name.before"
  sleep "$CPU_SECONDS"
  sample "$@" > "$work/$name.after"
  awk -v hz="$clk_tck" -v s="$CPU_SECONDS" -v table="$work/$name.table" '
    FNR == NR { name[$1] = $2; pss[$1] = $3; uss[$1] = $4; t0[$1] = $5; next }
    ($1 in name) { cpu[$1] = ($5 - t0[$1]) / hz / s * 100 }
    END {
      for (p in name) {
        n = name[p]; P[n] += pss[p]; U[n] += uss[p]; C[n] += cpu[p]; N[n]++
        tp += pss[p]; tu += uss[p]; tc += cpu[p]
      }
      for (n in P) printf "    %-18s %2d x  PSS %7.1f MB  USS %7.1f MB  CPU %6.2f %%\n", n, N[n], P[n] / 1024, U[n] / 1024, C[n] > table
      printf "%d %d %.2f\n", tp, tu, tc
    }' "$work/$name.before" "$work/$name.after"
  sort -k8,8 -rn "$work/$name.table" -o "$work/$name.table"
}

# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Any strongly coloured pixel on the screen: the pet is drawn (the desktop of
# the private X server is grey, the hidden windows are not mapped).
pet_drawn() {
  local sat
  sat=$(import -window root miff:- 2>/dev/null | convert miff:- -colorspace HSL -channel G -separate -format '%[fx:maxima]' info: 2>/dev/null || echo 0)
  awk -v v="$sat" 'BEGIN { exit !(v > 0.25) }'
}

# The trivial program: started and waited for, the same way, five times.
best_trivial=$(trivial_start_us "$work")

# The desktop transport.
t0=$(now_ns)
start_program desktop --transport=desktop
port=$(sed -n 's/^\[tovik\] local HTTP API on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/desktop/stderr" | head -n1)
until curl -fs -o /dev/null "http://127.0.0.1:$port/api/status"; do sleep 0.002; done
api_us=$(( ($(now_ns) - t0) / 1000 ))
drawn_us=""
for _ in $(seq 1 600); do
  if pet_drawn; then drawn_us=$(( ($(now_ns) - t0) / 1000 )); break; fi
  sleep 0.02
done
read -r desktop_pss desktop_uss desktop_cpu < <(measure desktop "$program")
web_processes=$(count_named "$program" WebKitWebProces)
stop_program

# The web engine alone, with the windows the desktop transport makes and a page
# drawing at the pet's pace: the floor the desktop figures are read against.
c++ -O2 -std=c++20 -o "$work/web_engine_floor" "$(dirname "${BASH_SOURCE[0]}")/web_engine_floor.cpp" \
  $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
mkdir -p "$work/floor/home" "$work/floor/run"
chmod 700 "$work/floor/run"
HOME="$work/floor/home" XDG_RUNTIME_DIR="$work/floor/run" XDG_DATA_HOME="$work/floor/home/data" \
  XDG_CACHE_HOME="$work/floor/home/cache" "$work/web_engine_floor" 2> "$work/floor/stderr" &
program=$!
read -r floor_pss floor_uss floor_cpu < <(measure floor "$program")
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
  read -r browser_pss browser_uss browser_cpu < <(measure browser "$program" "${browsers[@]}")
  browser_line=$(awk -v p="$browser_pss" -v u="$browser_uss" -v c="$browser_cpu" 'BEGIN {
    printf "browser transport + Chromium: PSS %7.1f MB, USS %7.1f MB in all, CPU %6.2f %% of one core", p / 1024, u / 1024, c }')
  browser_line+=$'\n'"$(cat "$work/browser.table")"
  stop_program
fi

awk -v p="$desktop_pss" -v u="$desktop_uss" -v c="$desktop_cpu" -v w="$web_processes" \
    -v settle="$SETTLE_SECONDS" -v secs="$CPU_SECONDS" -v trivial="$best_trivial" -v api="$api_us" -v drawn="$drawn_us" 'BEGIN {
  printf "start-up, desktop transport:  local API answers %8.1f ms, pet drawn %s   (trivial program %.1f ms)\n",
         api / 1000, drawn == "" ? "never (12 s)" : sprintf("%8.1f ms", drawn / 1000), trivial / 1000
  printf "after %ss idle, CPU over %ss with the pet page animating\n", settle, secs
  printf "desktop transport:            PSS %7.1f MB, USS %7.1f MB in all (%d web process), CPU %6.2f %% of one core\n", p / 1024, u / 1024, w, c
  printf "                              (goals: USS <= 120 MB, PSS <= 150 MB, CPU <= 5 %%)\n"
}'
cat "$work/desktop.table"
awk -v p="$floor_pss" -v u="$floor_uss" -v c="$floor_cpu" 'BEGIN {
  printf "web engine alone:             PSS %7.1f MB, USS %7.1f MB in all, CPU %6.2f %% of one core\n", p / 1024, u / 1024, c
  printf "                              (the same windows, one page drawing a sprite-sized picture every 130 ms)\n" }'
cat "$work/floor.table"
echo "$browser_line"
