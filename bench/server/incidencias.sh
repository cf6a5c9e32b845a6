#!/usr/bin/env bash
# GET /api/incidencias with 2,000 incidents (one in ten with a photo) on
# loopback, wrk at 50 connections: requests per second and p99.
# Usage: bench/server/incidencias.sh [path/to/tavelo-server] [seconds] [incidents]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build-incid/bin/tavelo-server}
secs=${2:-10}
count=${3:-2000}
source "$here/lib.sh"
bench_start_server "$bin"

token=$(bench_token vecino1@demo.test)
png="$bench_data/foto.png"
printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9cc\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99=\x1d\0\0\0\0IEND\xaeB`\x82' >"$png"

# Reported through the API, eight at a time, as residents would.
report() {
  local n=$1 photo=()
  ((n % 10 == 0)) && photo=(-F "imagen=@$png;type=image/png")
  curl -s -o /dev/null -w '%{http_code}\n' -H "Authorization: Bearer $token" \
    -F "titulo=Incidencia de prueba $n" \
    -F "descripcion=Descripción de la incidencia $n con un texto de longitud normal, como lo escribiría un vecino." \
    "${photo[@]}" "$base/api/incidencias"
}
export -f report
export token png base
created=$(seq "$count" | xargs -P8 -I{} bash -c 'report {}' | grep -c '^201$' || true)
listed=$(curl -s -H "Authorization: Bearer $token" "$base/api/incidencias" | grep -o '"id":' | wc -l)
bytes=$(curl -s -H "Authorization: Bearer $token" "$base/api/incidencias" | wc -c)
echo "server: $bin ($(nproc) cores); $created incidents reported, $listed listed ($bytes bytes per reply)"
# Other work on the machine moves the figures: the load is printed beside them.
echo "wrk -t4 -c50 -d${secs}s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
bench_get /api/incidencias "$token" "$secs"
