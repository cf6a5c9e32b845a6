#!/usr/bin/env bash
# Writes per second when every acknowledged write is on disk: POST /api/avisos (a notice and
# its activity entry, one commit) and POST /api/auth/perfil/avatar (an image stored and synced
# with its folder, then the commit that names it), with wrk at C connections. Given an earlier
# build as well, both are measured in turn on fresh data, so the two figures see the same load.
# The data folders go under DIR, which must be on the disk the server writes to in use (a tmpfs
# makes every sync free): by default build/bench-escrituras/ of this tree.
# Usage: bench/server/escrituras.sh [server] [earlier server] [seconds] [connections] [rounds]
#   BENCH_DATA_DIR=DIR to put the data folders elsewhere.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$root/build/bin/tavelo-server}
earlier=${2:-}
secs=${3:-10}
conns=${4:-16}
rounds=${5:-2}
. "$root/bench/server/lib.sh"
work=${BENCH_DATA_DIR:-$root/build/bench-escrituras}
mkdir -p "$work"
echo "data on: $(df --output=fstype,target "$work" | tail -1)"

# Request bodies, read by wrk's script.
png="$work/foto.png"
printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9cc\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99=\x1d\0\0\0\0IEND\xaeB`\x82' >"$png"
{
  printf -- '--b\r\nContent-Disposition: form-data; name="avatar"; filename="a.png"\r\nContent-Type: image/png\r\n\r\n'
  cat "$png"
  printf -- '\r\n--b--\r\n'
} >"$work/avatar.body"
printf '{"titulo":"Aviso de prueba","contenido":"Corte de agua el martes de 9 a 11 en el portal 2."}' >"$work/aviso.body"
cat >"$work/post.lua" <<'EOF'
local f = assert(io.open(os.getenv("BENCH_BODY"), "rb"))
wrk.method = "POST"
wrk.body = f:read("*a")
f:close()
wrk.headers["Content-Type"] = os.getenv("BENCH_TYPE")
wrk.headers["Authorization"] = "Bearer " .. os.getenv("BENCH_TOKEN")
EOF

load() { cut -d' ' -f1 /proc/loadavg; }

measure() {  # measure LABEL BIN: one fresh server, both writes
  local data
  data=$(mktemp -d "$work/datos-XXXXXX")
  bench_folders+=("$data")
  bench_launch "$2" "$data" --seed-demo
  local token
  token=$(bench_token admin@demo.test)
  for kind in aviso avatar; do
    local path type
    if [ "$kind" = aviso ]; then
      path=/api/avisos type=application/json
    else
      path=/api/auth/perfil/avatar type='multipart/form-data; boundary=b'
    fi
    local before out rps non2xx
    before=$(load)
    out=$(BENCH_BODY="$work/$kind.body" BENCH_TYPE=$type BENCH_TOKEN=$token \
      wrk -t4 -c"$conns" -d"${secs}s" -s "$work/post.lua" "$base$path")
    rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
    non2xx=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
    printf '%-8s POST %-24s %9s writes/s   non-2xx %-4s load %s -> %s\n' \
      "$1" "$path" "$rps" "${non2xx:-0}" "$before" "$(load)"
  done
  kill "$bench_pid"
  wait "$bench_pid" 2>/dev/null || true
}

echo "wrk -t4 -c$conns -d${secs}s, $rounds rounds, $(nproc) cores"
for _ in $(seq "$rounds"); do
  [ -z "$earlier" ] || measure antes "$earlier"
  measure ahora "$bin"
done
