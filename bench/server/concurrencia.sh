#!/usr/bin/env bash
# The back end under concurrent use at a large customer's size (bench/web/sembrar-grande.mjs,
# seeded through the API on a fresh folder, which itself counts as a test of resets): five bursts
# of 400 concurrent POST /api/avisos, 200 concurrent readers of the largest lists and 16
# concurrent POST /api/master/facturas over 5,000 invoices, each counting the requests that got
# no reply, the 500s and the 503s, beside the 1-minute load average. Given an earlier build as
# well, it runs the same on that one first, so both sets of figures come from one run. Then, if
# present, bench/server/listas.sh compares the large lists against a file of their size.
# Usage: bench/server/concurrencia.sh [server] [earlier server]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$root/build/bin/tavelo-server}
earlier=${2:-}
. "$root/bench/server/lib.sh"
. "$root/scripts/node.sh"
use_fitting_node

measure() {  # measure LABEL BIN: one fresh server, seeded, then every burst
  local data aborted
  aborted=$(aborts)
  data=$(mktemp -d /tmp/tavelo-bench-XXXXXX)
  bench_folders+=("$data")
  bench_launch "$2" "$data" --seed-demo
  echo "== $1: $2 ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
  node "$root/bench/server/concurrencia.mjs" "$base" "$TAVELO_DEMO_PASSWORD"
  # In a namespace of its own (/work/ns, unshare -n) the count is this server's alone.
  echo "connections closed on unread data (TCPAbortOnClose): $(($(aborts) - aborted))"
  kill "$bench_pid"
  wait "$bench_pid" 2>/dev/null || true
}

aborts() { nstat -az TcpExtTCPAbortOnClose 2>/dev/null | awk '/TCPAbortOnClose/ {print $2}'; }

[ -z "$earlier" ] || measure antes "$earlier"
measure ahora "$bin"
if [ -x "$root/bench/server/listas.sh" ]; then
  echo "== bench/server/listas.sh"
  "$root/bench/server/listas.sh" "$bin"
fi
