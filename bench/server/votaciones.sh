#!/usr/bin/env bash
# 200 residents vote on one poll at the same moment, each on its own connection:
# every vote counted exactly once (a second round by the same users is refused
# with 409 and changes nothing); prints the wall time and the p50/p99 latencies.
# Usage: bench/server/votaciones.sh [build dir] [voters]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
voters=${2:-200}
source "$here/lib.sh"
bench_start_server "$build/bin/tavelo-server"
port=${base##*:}
echo "server: $build/bin/tavelo-server; load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bin/votos_bench" "$bench_data" "$port" "$voters"
