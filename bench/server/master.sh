#!/usr/bin/env bash
# GET /api/master/stats and GET /api/master/comunidades with 1,000 client communities and
# 12,000 invoices on loopback, wrk at 50 connections: requests per second and p99.
# The communities are created through the API, as the operator would; the invoices are written
# straight into the database.
# Usage: bench/server/master.sh [path/to/tavelo-server] [seconds] [communities]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build/bin/tavelo-server}
secs=${2:-10}
count=${3:-1000}
source "$here/lib.sh"
bench_start_server "$bin"

token=$(bench_token operador@demo.test)
seeded=$(curl -s -H "Authorization: Bearer $token" "$base/api/master/comunidades" | grep -o '"id":' | wc -l)

# One community in every mix of state, plan, cycle and contract end; ids come back in the reply.
create() {
  local n=$1 estados=(activa activa en_prueba suspendida) planes=(Estándar Estándar Personalizado Gratuito)
  local ciclos=(mensual trimestral anual) pagos=(al_dia al_dia pendiente vencido)
  local fin
  fin=$(date -u -d "+$(((n * 7) % 500 - 60)) days" +%F)
  curl -s -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d "{\"nombre\":\"Comunidad de prueba $n\",\"cif\":\"H$(printf '%08d' "$n")\",\"direccion\":\"Calle $n, 28001 Madrid\",\
\"estado\":\"${estados[n % 4]}\",\"plan\":\"${planes[n % 4]}\",\"precio_suscripcion\":$((30 + n % 50)).5,\
\"ciclo_facturacion\":\"${ciclos[n % 3]}\",\"fecha_inicio_contrato\":\"2024-01-01\",\"fecha_fin_contrato\":\"$fin\",\
\"estado_pago\":\"${pagos[n % 4]}\",\"contacto_nombre\":\"Contacto $n\",\"contacto_email\":\"c$n@demo.test\",\
\"contacto_telefono\":\"600 000 $(printf '%03d' $((n % 1000)))\"}" \
    "$base/api/master/comunidades" | grep -o '"comunidad":{[^}]*' | grep -o '"id":[0-9]*' | cut -d: -f2
}
export -f create
export token base

t0=$(date +%s)
ids=$(seq "$count" | xargs -P8 -I{} bash -c 'create {}')
# The invoices go straight into the database in one transaction (the server keeps running:
# the database is in WAL mode): twelve per community, a third of them paid, over two years.
issued=$(sqlite3 "$bench_data/tavelo.db" <<SQL | tail -1
.timeout 10000
BEGIN IMMEDIATE;
$(bench_sql_facturas "n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $((count * 12)) - 1)")
COMMIT;
SELECT COUNT(*) FROM facturas;
SQL
)
t1=$(date +%s)

stats=$(curl -s -H "Authorization: Bearer $token" "$base/api/master/stats")
listed=$(curl -s -H "Authorization: Bearer $token" "$base/api/master/comunidades" | grep -o '"id":' | wc -l)
bytes=$(curl -s -H "Authorization: Bearer $token" "$base/api/master/comunidades" | wc -c)
echo "server: $bin ($(nproc) cores); $(wc -w <<<"$ids") communities created (+$seeded seeded), $issued invoices, set up in $((t1 - t0)) s"
echo "list: $listed communities, $bytes bytes per reply; stats: $stats"
# Other work on the machine moves the figures: the load is printed beside them.
echo "wrk -t4 -c50 -d${secs}s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
bench_get /api/master/stats "$token" "$secs"
bench_get /api/master/comunidades "$token" "$secs"
