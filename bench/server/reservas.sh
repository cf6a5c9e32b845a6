#!/usr/bin/env bash
# Booking races on loopback: 100 residents POST the same slot at once (one
# 201, 99 409), and a resident one booking short of his weekly limit fires 20
# bookings at once (one 201, 19 409); wall time of each round.
# Usage: bench/server/reservas.sh [build dir] [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
rounds=${2:-5}
source "$here/lib.sh"
bench_start_server "$build/bin/tavelo-server"
echo "server: $build/bin/tavelo-server ($(nproc) cores); load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bin/bench_reservas_carrera" "$bench_data" "$base" "$rounds"
