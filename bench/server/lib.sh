# Shared steps of the back-end benchmarks: start a server on a temporary data
# folder and a free loopback port, sign in, and measure a GET with wrk.
# Source it; it sets `base` and defines the functions below.

bench_start_server() {  # bench_start_server BIN: a seeded server on a fresh folder
  command -v wrk >/dev/null || { echo "wrk is missing (apt-get install wrk)"; exit 1; }
  bench_data=$(mktemp -d /tmp/tavelo-bench-XXXXXX)
  bench_folders+=("$bench_data")
  bench_launch "$1" "$bench_data" --seed-demo
}

# Servers and folders started here go when the script ends, however it ends.
bench_pids=()
bench_folders=()
bench_cleanup() {
  local pid
  # A server ended on purpose earlier makes kill and wait fail: that must not stop the others going.
  for pid in "${bench_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  bench_pids=()
  [ ${#bench_folders[@]} -eq 0 ] || rm -rf "${bench_folders[@]}"
}
trap bench_cleanup EXIT

bench_launch() {  # bench_launch BIN DATA [OPTION...]: sets bench_pid and base; BENCH_LAUNCHER runs it through a program (prlimit)
  [ -x "$1" ] || { echo "no server binary at $1"; exit 1; }
  export TAVELO_DEMO_PASSWORD=bench-password
  : >"$2/server.log"
  # shellcheck disable=SC2086
  ${BENCH_LAUNCHER:-} "$1" --listen 127.0.0.1:0 --data "$2" "${@:3}" >"$2/server.log" 2>"$2/server.err" &
  bench_pid=$!
  bench_pids+=("$bench_pid")
  for _ in $(seq 200); do
    grep -q 'listening on' "$2/server.log" 2>/dev/null && break
    sleep 0.05
  done
  base=$(grep -o 'http://[0-9.:]*' "$2/server.log" | head -1)
  [ -n "$base" ] || { echo "server did not start"; cat "$2/server.err"; exit 1; }
}

bench_report_incidents() {  # bench_report_incidents COUNT TOKEN: one in ten with a photo; prints how many were made
  local png="$bench_data/foto.png"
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
  seq "$1" | token=$2 png=$png base=$base xargs -P8 -I{} bash -c 'report {}' |
    grep -c '^201$' || true
}

bench_token() {  # bench_token EMAIL → the session token
  curl -s -X POST "$base/api/auth/login" -H 'Content-Type: application/json' \
    -d "{\"email\":\"$1\",\"password\":\"$TAVELO_DEMO_PASSWORD\"}" | sed -E 's/.*"token":"([0-9a-f]+)".*/\1/'
}

bench_get() {  # bench_get PATH TOKEN SECONDS → one line: req/s, p99, non-2xx
  # A short warm-up first: each worker thread opens its database connection on first use.
  wrk -t4 -c50 -d2s -H "Authorization: Bearer $2" "$base$1" >/dev/null
  local out rps p99 non2xx
  out=$(wrk -t4 -c50 -d"$3s" --latency -H "Authorization: Bearer $2" "$base$1")
  rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  non2xx=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
  printf '%-24s %10s req/s   p99 %8s   non-2xx %s\n' "GET $1" "$rps" "$p99" "${non2xx:-0}"
}

bench_cpu_ms() {  # bench_cpu_ms PID → the process's user+system CPU time so far, in ms
  awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) * 1000 / hz}' "/proc/$1/stat"
}

bench_cpu_per_get() {  # bench_cpu_per_get PATH TOKEN COUNT [HEADER] → one line: server CPU ms per request
  # One request after another: the server's own CPU time per reply, which the machine's other
  # work does not move the way it moves wall times.
  local before after
  before=$(bench_cpu_ms "$bench_pid")
  for _ in $(seq "$3"); do
    curl -s -o /dev/null -H "Authorization: Bearer $2" ${4:+-H "$4"} "$base$1"
  done
  after=$(bench_cpu_ms "$bench_pid")
  awk -v a="$before" -v b="$after" -v n="$3" -v p="GET $1${4:+ ($4)}" \
    'BEGIN {printf "%-60s server CPU %6.2f ms per request\n", p, (b - a) / n}'
}

# The SQL that adds one invoice for each row i of the recursive table n(i) defined by $1, spread
# over the communities in turn: a third paid, a third pending, a third annulled, over two years.
bench_sql_facturas() {
  cat <<SQL
WITH RECURSIVE $1,
     c AS (SELECT id, nombre, cif, direccion, ROW_NUMBER() OVER (ORDER BY id) - 1 AS k FROM comunidades)
INSERT INTO facturas (comunidad_id, numero_factura, comunidad_nombre, comunidad_cif, comunidad_direccion, concepto,
                      base_cents, iva_porcentaje, iva_cents, total_cents, fecha_emision, fecha_vencimiento,
                      fecha_pago, estado)
SELECT c.id, printf('BENCH-%06d', n.i), c.nombre, c.cif, c.direccion, 'Cuota mensual de servicio',
       4500, 21, 945, 5445, date('now', printf('-%d days', (n.i * 5) % 730)),
       date('now', printf('-%d days', (n.i * 5) % 730 - 30)),
       CASE WHEN n.i % 3 = 0 THEN date('now', printf('-%d days', (n.i * 5) % 730 - 10)) END,
       CASE n.i % 3 WHEN 0 THEN 'pagada' WHEN 1 THEN 'pendiente' ELSE 'anulada' END
FROM n JOIN c ON c.k = n.i % (SELECT COUNT(*) FROM c);
SQL
}
