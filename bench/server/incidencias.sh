#!/usr/bin/env bash
# GET /api/incidencias with 2,000 incidents (one in ten with a photo) on
# loopback, wrk at 50 connections: requests per second and p99; then the server's
# CPU per request, for the whole reply and for one asked again with its validator (304).
# Usage: bench/server/incidencias.sh [path/to/tavelo-server] [seconds] [incidents]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build-incid/bin/tavelo-server}
secs=${2:-10}
count=${3:-2000}
source "$here/lib.sh"
bench_start_server "$bin"

token=$(bench_token vecino1@demo.test)
created=$(bench_report_incidents "$count" "$token")
listed=$(curl -s -H "Authorization: Bearer $token" "$base/api/incidencias" | grep -o '"id":' | wc -l)
bytes=$(curl -s -H "Authorization: Bearer $token" "$base/api/incidencias" | wc -c)
echo "server: $bin ($(nproc) cores); $created incidents reported, $listed listed ($bytes bytes per reply)"
# Other work on the machine moves the figures: the load is printed beside them.
echo "wrk -t4 -c50 -d${secs}s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
bench_get /api/incidencias "$token" "$secs"
validator=$(curl -s -D - -o /dev/null -H "Authorization: Bearer $token" "$base/api/incidencias" |
  awk 'tolower($1) == "etag:" {print $2}' | tr -d '\r')
bench_cpu_per_get /api/incidencias "$token" 100
bench_cpu_per_get /api/incidencias "$token" 100 "If-None-Match: $validator"
