#!/usr/bin/env bash
# Throughput and latency of the back end on loopback: GET /api/auth/me and
# GET /api/configuracion with wrk at 50 connections, then the cost of one login.
# Usage: bench/server/run.sh [path/to/tavelo-server] [seconds per run]
# The listen-queue overflows counted by nstat are the machine's: for a figure of this
# server alone, run it in a network namespace of its own:
#   unshare -n bash -c 'ip link set lo up; bench/server/run.sh build/bin/tavelo-server'
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$root/build/bin/tavelo-server}
secs=${2:-10}
. "$root/bench/server/lib.sh"
bench_start_server "$bin"
token=$(bench_token admin@demo.test)

overflows() { nstat -az TcpExtListenOverflows 2>/dev/null | awk '/TcpExtListenOverflows/ {print $2}'; }
echo "server: $bin ($(nproc) cores), wrk -t4 -c50 -d${secs}s"
before=$(overflows)
for path in ${BENCH_PATHS:-/api/auth/me /api/configuracion}; do
  bench_get "$path" "$token" "$secs"
done
echo "TcpExtListenOverflows during the runs: $(( $(overflows) - before ))"

# One login at a time, so the figure is the cost of one Argon2id check plus the call.
n=20
total=0
for _ in $(seq $n); do
  t=$(curl -s -o /dev/null -w '%{time_total}' -X POST "$base/api/auth/login" -H 'Content-Type: application/json' \
    -d "{\"email\":\"admin@demo.test\",\"password\":\"$TAVELO_DEMO_PASSWORD\"}")
  total=$(awk -v a="$total" -v b="$t" 'BEGIN {print a + b}')
done
awk -v t="$total" -v n="$n" 'BEGIN {printf "POST /api/auth/login  %.1f ms per login (mean of %d, sequential)\n", t * 1000 / n, n}'
