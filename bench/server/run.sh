#!/usr/bin/env bash
# Throughput and latency of the back end on loopback: GET /api/auth/me and
# GET /api/configuracion with wrk at 50 connections, then the cost of one login.
# Usage: bench/server/run.sh [path/to/tavelo-server] [seconds per run]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$root/build-server/bin/tavelo-server}
secs=${2:-10}
command -v wrk >/dev/null || { echo "wrk is missing (apt-get install wrk)"; exit 1; }
[ -x "$bin" ] || { echo "no server binary at $bin"; exit 1; }

data=$(mktemp -d /tmp/tavelo-bench-XXXXXX)
export TAVELO_DEMO_PASSWORD=bench-password
"$bin" --listen 127.0.0.1:0 --data "$data" --seed-demo >"$data/server.log" 2>"$data/server.err" &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$data"' EXIT
for _ in $(seq 100); do
  grep -q 'listening on' "$data/server.log" 2>/dev/null && break
  sleep 0.05
done
base=$(grep -o 'http://[0-9.:]*' "$data/server.log" | head -1)
[ -n "$base" ] || { echo "server did not start"; cat "$data/server.err"; exit 1; }

login() {
  curl -s -X POST "$base/api/auth/login" -H 'Content-Type: application/json' \
    -d "{\"email\":\"admin@demo.test\",\"password\":\"$TAVELO_DEMO_PASSWORD\"}"
}
token=$(login | sed -E 's/.*"token":"([0-9a-f]+)".*/\1/')

echo "server: $bin ($(nproc) cores), wrk -t4 -c50 -d${secs}s"
for path in ${BENCH_PATHS:-/api/auth/me /api/configuracion}; do
  # A short warm-up first: each worker thread opens its database connection on first use.
  wrk -t4 -c50 -d2s -H "Authorization: Bearer $token" "$base$path" >/dev/null
  out=$(wrk -t4 -c50 -d"${secs}s" --latency -H "Authorization: Bearer $token" "$base$path")
  rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  non2xx=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
  printf '%-20s %10s req/s   p99 %8s   non-2xx %s\n' "GET $path" "$rps" "$p99" "${non2xx:-0}"
done

# One login at a time, so the figure is the cost of one Argon2id check plus the call.
n=20
total=0
for _ in $(seq $n); do
  t=$(curl -s -o /dev/null -w '%{time_total}' -X POST "$base/api/auth/login" -H 'Content-Type: application/json' \
    -d "{\"email\":\"admin@demo.test\",\"password\":\"$TAVELO_DEMO_PASSWORD\"}")
  total=$(awk -v a="$total" -v b="$t" 'BEGIN {print a + b}')
done
awk -v t="$total" -v n="$n" 'BEGIN {printf "POST /api/auth/login  %.1f ms per login (mean of %d, sequential)\n", t * 1000 / n, n}'
