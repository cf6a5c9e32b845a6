#!/usr/bin/env bash
# GET /api/actividad/admin?period=year (the board's participation table) for a
# community of 500 residents with 50,000 activity entries spread over two
# years, on loopback, wrk at 50 connections: requests per second and p99.
# Usage: bench/server/actividad.sh [path/to/tavelo-server] [seconds] [residents] [entries]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build/bin/tavelo-server}
secs=${2:-10}
residents=${3:-500}
entries=${4:-50000}
command -v sqlite3 >/dev/null || { echo "sqlite3 is missing (apt-get install sqlite3)"; exit 1; }
source "$here/lib.sh"
bench_start_server "$bin"

# Written straight into the database: months of a community's life cannot be made through the API.
sqlite3 "$bench_data/tavelo.db" <<SQL
PRAGMA busy_timeout = 5000;
.output /dev/null
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $residents)
INSERT INTO usuarios (comunidad_id, nombre, email, rol, piso)
  SELECT 1, 'Vecino ' || i, 'bench' || i || '@bench.test', 'vecino', (i % 12) || 'º ' || char(65 + i % 4) FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $entries)
INSERT INTO actividad_log (comunidad_id, usuario_id, tipo, titulo, estado, fecha, publica)
  SELECT 1, (SELECT MIN(id) FROM usuarios WHERE email LIKE 'bench%@bench.test') + abs(random()) % $residents,
         CASE i % 5 WHEN 0 THEN 'incidencia' WHEN 1 THEN 'sondeo' WHEN 2 THEN 'reserva' WHEN 3 THEN 'consulta' ELSE 'anuncio' END,
         'Entrada ' || i, '', strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-' || (abs(random()) % 730) || ' days'), 1
  FROM n;
COMMIT;
SQL

token=$(bench_token admin@demo.test)
rows=$(curl -s -H "Authorization: Bearer $token" "$base/api/actividad/admin?period=year" | grep -o '"nivel_actividad"' | wc -l)
bytes=$(curl -s -H "Authorization: Bearer $token" "$base/api/actividad/admin?period=year" | wc -c)
logged=$(sqlite3 "$bench_data/tavelo.db" "SELECT COUNT(*) FROM actividad_log")
echo "server: $bin ($(nproc) cores); $rows residents listed ($bytes bytes per reply), $logged activity entries"
echo "wrk -t4 -c50 -d${secs}s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
bench_get "/api/actividad/admin?period=year" "$token" "$secs"
bench_get "/api/actividad/admin?period=30d" "$token" "$secs"
# The first request after the log changed reads the community's dates again.
for n in 1 2 3; do
  sqlite3 "$bench_data/tavelo.db" "INSERT INTO actividad_log (comunidad_id, usuario_id, tipo, titulo, fecha)
    VALUES (1, (SELECT MIN(id) FROM usuarios WHERE email LIKE 'bench%'), 'consulta', 'Nueva', strftime('%Y-%m-%dT%H:%M:%SZ','now'))"
  curl -s -o /dev/null -w "first request after a new entry: %{time_total} s\n" -H "Authorization: Bearer $token" "$base/api/actividad/admin?period=year"
done
