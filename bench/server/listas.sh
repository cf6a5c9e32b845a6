#!/usr/bin/env bash
# The large lists against a stored document of the same size, served by the same server: at a
# large customer's size (the sizes of bench/web/sembrar-grande.mjs: 3,000 incidents, 500 notices,
# 300 documents, 600 residents, 400 client communities, 5,000 invoices) and at five times it.
# For each list: requests/s and MB/s with wrk, beside the same figures for a document holding the
# list's very bytes (uploaded, then grown on disk to the list's size), their ratio, and how the
# time per request grew from 1x to 5x against the bytes.
# The rows go straight into the database (the server keeps running: WAL), so the lists' versions
# move as they would with writes through the API.
# Usage: bench/server/listas.sh [path/to/tavelo-server] [seconds] [connections]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build/bin/tavelo-server}
secs=${2:-5}
conns=${3:-16}
source "$here/lib.sh"
command -v sqlite3 >/dev/null || { echo "sqlite3 is missing (apt-get install sqlite3)"; exit 1; }
bench_start_server "$bin"

operador=$(bench_token operador@demo.test)
admin=$(bench_token admin@demo.test)
db="$bench_data/tavelo.db"

# Rows of each list up to `scale` times a large customer's, from `was` times it. Community 1 holds
# the resident-facing lists; the back office's lists span every community.
seed() {
  local was=$1 scale=$2
  # The rows numbered [was * per, scale * per) of a list with `per` rows per large customer.
  n() { echo "n(i) AS (SELECT $(($1 * was)) UNION ALL SELECT i + 1 FROM n WHERE i < $(($1 * scale)) - 1)"; }
  sqlite3 "$db" >/dev/null <<SQL
.timeout 20000
BEGIN IMMEDIATE;
WITH RECURSIVE $(n 600)
INSERT INTO usuarios (comunidad_id, nombre, email, password_hash, rol, piso, bloque, telefono)
SELECT 1, 'Vecina de prueba ' || i, 'vecina' || i || '@bench.test', NULL, 'vecino', (i % 12 + 1) || 'º ' || char(65 + i % 4),
       'Bloque ' || (i % 5 + 1), '600 000 ' || printf('%03d', i % 1000)
FROM n;
WITH RECURSIVE $(n 3000)
INSERT INTO incidencias (comunidad_id, usuario_id, titulo, descripcion, estado, foto, fecha_creacion)
SELECT 1, (SELECT id FROM usuarios WHERE email = 'vecino1@demo.test'), 'Fuga de agua en el portal ' || i,
       'Descripción de la incidencia ' || i || ' con un texto de longitud normal, como lo escribiría un vecino.',
       CASE i % 3 WHEN 0 THEN 'pendiente' WHEN 1 THEN 'en_proceso' ELSE 'solucionado' END,
       CASE WHEN i % 10 = 0 THEN '/uploads/' || printf('%032x', i) || '.png' END,
       strftime('%Y-%m-%dT%H:%M:%SZ', 'now', printf('-%d minutes', i))
FROM n;
WITH RECURSIVE $(n 500)
INSERT INTO avisos (comunidad_id, usuario_id, titulo, contenido, tipo, es_destacado, fecha_creacion)
SELECT 1, (SELECT id FROM usuarios WHERE email = 'admin@demo.test'), 'Aviso a los vecinos ' || i,
       'Se informa a los vecinos de que el día ' || (i % 28 + 1) || ' se cortará el agua de 9:00 a 14:00 por obras en la red.',
       CASE i % 4 WHEN 3 THEN 'urgente' WHEN 2 THEN 'evento' ELSE 'general' END, i % 50 = 0,
       strftime('%Y-%m-%dT%H:%M:%SZ', 'now', printf('-%d hours', i))
FROM n;
WITH RECURSIVE $(n 300)
INSERT INTO documentos (comunidad_id, usuario_id, titulo, categoria, nombre_archivo, nombre_original, tipo, peso_bytes,
                        fecha_subida)
SELECT 1, (SELECT id FROM usuarios WHERE email = 'admin@demo.test'), 'Acta de la junta ' || i, 'actas',
       printf('%032x', i) || '.pdf', 'acta-junta-' || i || '.pdf', 'application/pdf', 100000 + i,
       strftime('%Y-%m-%dT%H:%M:%SZ', 'now', printf('-%d days', i))
FROM n;
WITH RECURSIVE $(n 400)
INSERT INTO comunidades (nombre, cif, direccion, estado, plan, precio_cents, ciclo_facturacion, fecha_inicio_contrato,
                         fecha_fin_contrato, estado_pago, metodo_pago, contacto_nombre, contacto_email, contacto_telefono)
SELECT 'Comunidad de prueba ' || i, 'H' || printf('%08d', 30000000 + i), 'Calle ' || i || ', 28001 Madrid',
       CASE i % 4 WHEN 2 THEN 'en_prueba' WHEN 3 THEN 'suspendida' ELSE 'activa' END,
       CASE i % 4 WHEN 2 THEN 'Personalizado' WHEN 3 THEN 'Gratuito' ELSE 'Estándar' END, 3000 + i % 5000,
       CASE i % 3 WHEN 0 THEN 'mensual' WHEN 1 THEN 'trimestral' ELSE 'anual' END, '2024-01-01',
       date('now', printf('%+d days', (i * 7) % 500 - 60)),
       CASE i % 4 WHEN 2 THEN 'pendiente' WHEN 3 THEN 'vencido' ELSE 'al_dia' END, 'transferencia',
       'Contacto ' || i, 'c' || i || '@bench.test', '600 000 ' || printf('%03d', i % 1000)
FROM n;
$(bench_sql_facturas "$(n 5000)")
COMMIT;
SQL
}

# Each list: its path and the token that reads it.
lists=("/api/master/facturas operador" "/api/master/comunidades operador" "/api/incidencias admin"
  "/api/avisos admin" "/api/documentos admin" "/api/vecinos admin")

# A stored document holding `file`'s bytes: uploaded as a small PDF, then its file on disk
# replaced by them (the server serves the file as it finds it). Prints its id.
pdf="$bench_data/doc.pdf"
printf '%%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n%%%%EOF\n' >"$pdf"
stored_document() {
  local file=$1 id name
  id=$(curl -s -H "Authorization: Bearer $admin" -F titulo=Medida -F categoria=otros -F "archivo=@$pdf;type=application/pdf" \
    "$base/api/documentos" | grep -o '"id":[0-9]*' | head -1 | cut -d: -f2)
  name=$(sqlite3 "$db" "SELECT nombre_archivo FROM documentos WHERE id = $id")
  cp "$file" "$bench_data/documentos/$name"
  echo "$id"
}

# wrk on one path: "req/s MB/s non-2xx".
measure() {
  local path=$1 token=$2 out rps mbs non2xx
  # One read first, alone: it builds what the server keeps (wrk's own time-out is raised so that a
  # slow reply is counted, not dropped).
  curl -s -o /dev/null -H "Authorization: Bearer $token" "$base$path"
  out=$(wrk -t4 -c"$conns" -d"${secs}s" --timeout 60s -H "Authorization: Bearer $token" "$base$path")
  rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
  mbs=$(awk '/^Transfer\/sec/ {v = $2; u = substr(v, length(v) - 1); v += 0;
    if (u == "GB") v *= 1024; else if (u == "KB") v /= 1024; else if (u !~ /MB/) v /= 1048576; printf "%.1f", v}' <<<"$out")
  non2xx=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
  if [ "$(awk -v r="$rps" 'BEGIN {print (r > 0)}')" = 0 ]; then
    # Not one reply within the run: the time of one read alone instead, marked with a star.
    local t
    t=$(curl -s -o /dev/null -w '%{time_total}' -H "Authorization: Bearer $token" "$base$path")
    rps=$(awk -v t="$t" 'BEGIN {printf "%.2f*", 1 / t}')
  fi
  echo "$rps $mbs ${non2xx:-0}"
}

declare -A ms_per_req bytes_of
run_size() {
  local scale=$1
  echo
  echo "== ${scale}x a large customer; wrk -t4 -c$conns -d${secs}s; load average $(cut -d' ' -f1 /proc/loadavg) (1 min)"
  printf '%-26s %10s %9s %9s %7s | %9s %9s %7s | %6s\n' list bytes "list r/s" "MB/s" non2xx "file r/s" "MB/s" non2xx ratio
  local entry path who token body id l f
  for entry in "${lists[@]}"; do
    read -r path who <<<"$entry"
    token=${!who}
    body="$bench_data/body"
    curl -s -o "$body" -H "Authorization: Bearer $token" "$base$path"
    id=$(stored_document "$body")
    l=$(measure "$path" "$token")
    f=$(measure "/api/documentos/$id/archivo" "$admin")
    read -r lr lm ln <<<"$l"
    read -r fr fm fn <<<"$f"
    bytes_of[$path.$scale]=$(wc -c <"$body")
    # A starred rate is of one reader alone.
    ms_per_req[$path.$scale]=$(awk -v r="$lr" -v c="$conns" 'BEGIN {if (r ~ /\*/) c = 1; r += 0; printf "%.3f", (r > 0 ? 1000 * c / r : 0)}')
    printf '%-26s %10s %9s %9s %7s | %9s %9s %7s | %6s\n' "GET ${path#/api}" "${bytes_of[$path.$scale]}" "$lr" "$lm" "$ln" \
      "$fr" "$fm" "$fn" "$(awk -v a="$lr" -v b="$fr" 'BEGIN {a += 0; printf "%.2f", (b > 0 ? a / b : 0)}')"
  done
}

echo "server: $bin ($(nproc) cores)"
seed 0 1
run_size 1
seed 1 5
run_size 5
echo
echo "== growth from 1x to 5x (time per request at $conns connections; bytes)"
for entry in "${lists[@]}"; do
  read -r path who <<<"$entry"
  awk -v p="GET ${path#/api}" -v t1="${ms_per_req[$path.1]}" -v t5="${ms_per_req[$path.5]}" \
    -v b1="${bytes_of[$path.1]}" -v b5="${bytes_of[$path.5]}" \
    'BEGIN {printf "%-26s time x%5.1f   bytes x%5.1f\n", p, (t1 > 0 ? t5 / t1 : 0), (b1 > 0 ? b5 / b1 : 0)}'
done
