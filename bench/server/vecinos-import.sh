#!/usr/bin/env bash
# POST /api/vecinos/importar with a 5,000-row CSV (one row in five without an
# e-mail, so those get a placeholder address and a registration code): wall time
# of each import and the server's peak memory (VmHWM) before and after.
# Each round imports a new file; a last round sends the first file again (all duplicates).
# Usage: bench/server/vecinos-import.sh [path/to/tavelo-server] [rows] [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build/bin/tavelo-server}
rows=${2:-5000}
rounds=${3:-3}
source "$here/lib.sh"
bench_start_server "$bin"
token=$(bench_token admin@demo.test)

make_csv() {  # make_csv ROUND FILE
  awk -v r="$1" -v n="$rows" 'BEGIN {
    print "nombre,email,bloque,piso,rol,nombre_contacto"
    for (i = 1; i <= n; i++) {
      email = (i % 5 == 0) ? "" : sprintf("vecino%d.%d@bench.test", r, i)
      printf "\"Vecino %d-%d, familia\",%s,Bloque %d,%dº %c,vecino,Propietario\n", r, i, email, i % 7, i % 30, 65 + i % 6
    }
  }' >"$2"
}

peak_kb() { awk '/^VmHWM/ {print $2}' "/proc/$bench_pid/status"; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$bench_pid/status"; }

import() {  # import FILE → "seconds inserted"
  curl -s -o "$bench_data/reply.json" -w '%{time_total}' -H "Authorization: Bearer $token" \
    -F "archivo=@$1;type=text/csv" "$base/api/vecinos/importar" >"$bench_data/time"
  local inserted
  inserted=$(grep -o '"insertados":[0-9]*' "$bench_data/reply.json" | cut -d: -f2)
  echo "$(cat "$bench_data/time") ${inserted:-error}"
}

echo "server: $bin ($(nproc) cores); load average $(cut -d' ' -f1-3 /proc/loadavg)"
# The sign-in's Argon2id check alone takes tens of MB: the peak before the imports is mostly that.
echo "before any import: peak memory $(peak_kb) kB, resident $(rss_kb) kB"
for r in $(seq "$rounds"); do
  make_csv "$r" "$bench_data/r$r.csv"
  read -r secs inserted < <(import "$bench_data/r$r.csv")
  printf 'import %d: %d rows, %6s inserted, %6.3f s, peak memory %s kB, resident %s kB (%s bytes of CSV)\n' \
    "$r" "$rows" "$inserted" "$secs" "$(peak_kb)" "$(rss_kb)" "$(wc -c <"$bench_data/r$r.csv")"
done
read -r secs inserted < <(import "$bench_data/r1.csv")
printf 'import 1 again: %6s inserted, %6.3f s, peak memory %s kB, resident %s kB\n' "$inserted" "$secs" "$(peak_kb)" "$(rss_kb)"
