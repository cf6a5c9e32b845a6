#!/usr/bin/env bash
# Fee emissions at scale: the mass issue over N ready client communities (wall time of the one
# request, and of the preview list before and after), then 20 mass issues sent at once over N
# fresh ready communities, counting how many invoices each community got (must be exactly one).
# Usage: bench/server/emisiones.sh [path/to/tavelo-server] [communities]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build/bin/tavelo-server}
count=${2:-1000}
source "$here/lib.sh"
bench_start_server "$bin"
command -v sqlite3 >/dev/null || { echo "sqlite3 is missing (apt-get install sqlite3)"; exit 1; }
db="$bench_data/tavelo.db"
token=$(bench_token operador@demo.test)

# Client communities go straight into the database (their editor is not what is measured):
# standard plan, 45 € a month, direct debit, tagged by a name prefix.
add_communities() {  # add_communities PREFIX
  sqlite3 "$db" "PRAGMA busy_timeout=5000;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $count)
    INSERT INTO comunidades (nombre, cif, direccion, plan, precio_cents, metodo_pago, iban)
    SELECT '$1 ' || i, printf('H%08d', i), 'Calle ' || i, 'Estándar', 4500, 'domiciliacion',
           'ES12 0000 0000 ' || printf('%012d', i) FROM n;" >/dev/null
}

timed() {  # timed METHOD PATH [BODY] → "status seconds"
  curl -s -o /dev/null -w '%{http_code} %{time_total}\n' -X "$1" -H "Authorization: Bearer $token" \
    -H 'Content-Type: application/json' ${3:+-d "$3"} "$base$2"
}

echo "server: $bin ($(nproc) cores); load average $(cut -d' ' -f1-3 /proc/loadavg)"
add_communities "Lote A"
ready=$(curl -s -H "Authorization: Bearer $token" "$base/api/master/emisiones/previa" | grep -o '"count_listos":[0-9]*')
echo "ready before the mass issue: ${ready#*:}"
read -r status secs < <(timed GET /api/master/emisiones/previa)
echo "GET  /master/emisiones/previa ($count lines)      $status  ${secs}s"
read -r status secs < <(timed POST /api/master/emisiones/generar '{}')
billed=$(sqlite3 "$db" "SELECT COUNT(*) FROM facturas f JOIN comunidades c ON c.id = f.comunidad_id WHERE c.nombre LIKE 'Lote A %'")
echo "POST /master/emisiones/generar {} (mass issue)  $status  ${secs}s   invoices issued: $billed"
read -r status secs < <(timed GET /api/master/emisiones/previa)
echo "GET  /master/emisiones/previa after             $status  ${secs}s"

# The race: 20 mass issues at once over another batch of ready communities.
add_communities "Lote B"
start=$(date +%s.%N)
pids=()
for i in $(seq 20); do
  curl -s -o /dev/null -w '%{http_code}\n' -X POST -H "Authorization: Bearer $token" \
    -H 'Content-Type: application/json' -d '{}' "$base/api/master/emisiones/generar" >"$bench_data/race.$i" &
  pids+=($!)
done
wait "${pids[@]}"
statuses=$(cat "$bench_data"/race.* | sort | uniq -c | tr -s ' ' | paste -sd, -)
end=$(date +%s.%N)
read -r communities once twice none < <(sqlite3 -separator ' ' "$db" "
  SELECT COUNT(*), SUM(n = 1), SUM(n > 1), SUM(n = 0) FROM (
    SELECT c.id, (SELECT COUNT(*) FROM facturas f WHERE f.comunidad_id = c.id) AS n
    FROM comunidades c WHERE c.nombre LIKE 'Lote B %')")
dup_numbers=$(sqlite3 "$db" "SELECT COUNT(*) - COUNT(DISTINCT numero_factura) FROM facturas")
printf '20 concurrent mass issues: %.2fs; replies (count status): %s\n' "$(awk "BEGIN {print $end - $start}")" "$statuses"
echo "server-side times of the 20 (first ones): $(grep 'POST /api/master/emisiones/generar' "$bench_data/requests.log" | tail -20 | awk '{print $NF}' | paste -sd' ' -)"
echo "communities $communities: billed once $once, more than once $twice, not billed $none; duplicate numbers $dup_numbers"
[ "$once" = "$communities" ] && [ "$dup_numbers" = 0 ]
