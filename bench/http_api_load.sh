#!/usr/bin/env bash
# Load test of the local HTTP API beside nginx serving a file of the same size,
# in the same run. Run by hand (never by the tests):
#
#   bench/http_api_load.sh [BUILD_DIR]        (default: build; needs tests/probes built)
#
# Needs wrk and nginx, Debian packages that are not in scripts/bootstrap:
#   sudo apt-get install wrk nginx-light      (or: nginx)
#
# For /api/status and a 1 MiB sprite sheet it reports requests per second, p99
# latency, errors and the API's peak RSS; nginx serves the same 1 MiB file.
# Goals: the sheet at >= 0.7x nginx's requests per second, p99 <= 5 ms, no errors.
# At 32 connections a 1 MiB reply cannot meet 5 ms unless the loopback moves
# 32 MiB in 5 ms (Little's law), so nginx's own p99 is printed beside it.
# DURATION (default 30s), CONNECTIONS (32) and THREADS (4) may be set.
set -euo pipefail

BUILD=${1:-build}
DURATION=${DURATION:-30s}
CONNECTIONS=${CONNECTIONS:-32}
THREADS=${THREADS:-4}
PROBE="$BUILD/tests/http-api-probe"

for tool in wrk nginx python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (see the header of $0)" >&2; exit 2; }
done
[ -x "$PROBE" ] || { echo "missing $PROBE: build first (make build)" >&2; exit 2; }

work=$(mktemp -d)
probe_pid=""
nginx_pid=""
cleanup() {
  [ -n "$probe_pid" ] && kill "$probe_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  exec 3>&- 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/base/data/pets/bench-pet" "$work/assets" "$work/nginx/root" "$work/nginx/tmp"
head -c 1048576 /dev/urandom > "$work/base/data/pets/bench-pet/spritesheet.webp"
cp "$work/base/data/pets/bench-pet/spritesheet.webp" "$work/nginx/root/spritesheet.webp"
chmod -R a+rX "$work"

# The API picks its own port (port 0) and reports it.
mkfifo "$work/probe.in"
TOVIKFELBA_RUNTIME_PORT=0 "$PROBE" "$work/base" "$work/assets" bench-pet <"$work/probe.in" >"$work/probe.out" &
probe_pid=$!
exec 3>"$work/probe.in"
for _ in $(seq 100); do grep -q '^port ' "$work/probe.out" && break; sleep 0.05; done
api_port=$(sed -n 's/^port //p' "$work/probe.out")
[ -n "$api_port" ] || { echo "the API did not start" >&2; exit 1; }

nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/nginx/root;
    add_header Cache-Control no-store;
    types { image/webp webp; }
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/spritesheet.webp" && break; sleep 0.05; done

# wrk keeps connections alive unless told otherwise; the API answers one
# request per connection, so nginx is asked to close as well.
run() {  # label url
  local out
  out=$(wrk -t"$THREADS" -c"$CONNECTIONS" -d"$DURATION" --latency -H 'Connection: close' "$2")
  local rps p99 errors non2xx
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  errors=$(awk '/Socket errors:/ {gsub(",", ""); print $4 + $6 + $8 + $10}' <<<"$out")
  non2xx=$(awk '/Non-2xx or 3xx responses:/ {print $5}' <<<"$out")
  printf '%-24s %12s req/s   p99 %-10s errors %s   non-2xx %s\n' "$1" "$rps" "$p99" "${errors:-0}" "${non2xx:-0}"
  echo "$rps" >"$work/$3.rps"
  echo "$p99" >"$work/$3.p99"
  echo "$((${errors:-0} + ${non2xx:-0}))" >"$work/$3.err"
}

echo "wrk: $THREADS threads, $CONNECTIONS connections, $DURATION per run"
run "api /api/status" "http://127.0.0.1:$api_port/api/status" status
run "api sprite sheet 1 MiB" "http://127.0.0.1:$api_port/api/pets/bench-pet/spritesheet" sheet
run "nginx file 1 MiB" "http://127.0.0.1:$nginx_port/spritesheet.webp" nginx
peak_kib=$(awk '/^VmHWM:/ {print $2}' "/proc/$probe_pid/status")
echo "api peak RSS: $((peak_kib / 1024)) MiB ($peak_kib KiB)"

python3 - "$work" <<'PY'
import sys, re
work = sys.argv[1]
def read(name): return open(f"{work}/{name}").read().strip()
def ms(text):
    m = re.match(r"([\d.]+)(us|ms|s)$", text)
    if not m: return float("inf")
    value, unit = float(m.group(1)), m.group(2)
    return value / 1000 if unit == "us" else value * 1000 if unit == "s" else value
ratio = float(read("sheet.rps")) / float(read("nginx.rps"))
ok = True
print(f"sheet vs nginx: {ratio:.2f}x (goal >= 0.70)")
ok &= ratio >= 0.7
nginx_p99 = ms(read("nginx.p99"))
for name in ("status", "sheet"):
    p99 = ms(read(f"{name}.p99"))
    print(f"{name} p99: {p99:.2f} ms (goal <= 5; nginx's file: {nginx_p99:.2f} ms)")
    ok &= p99 <= 5
    errors = int(read(f"{name}.err"))
    print(f"{name} errors: {errors} (goal 0)")
    ok &= errors == 0
print("goals met" if ok else "goals missed")
sys.exit(0 if ok else 1)
PY
