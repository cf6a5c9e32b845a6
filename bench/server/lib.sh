# Shared steps of the back-end benchmarks: start a server on a temporary data
# folder and a free loopback port, sign in, and measure a GET with wrk.
# Source it; it sets `base` and defines the functions below.

bench_start_server() {  # bench_start_server BIN
  command -v wrk >/dev/null || { echo "wrk is missing (apt-get install wrk)"; exit 1; }
  [ -x "$1" ] || { echo "no server binary at $1"; exit 1; }
  bench_data=$(mktemp -d /tmp/tavelo-bench-XXXXXX)
  export TAVELO_DEMO_PASSWORD=bench-password
  "$1" --listen 127.0.0.1:0 --data "$bench_data" --seed-demo >"$bench_data/server.log" 2>"$bench_data/server.err" &
  bench_pid=$!
  trap 'kill "$bench_pid" 2>/dev/null; wait "$bench_pid" 2>/dev/null; rm -rf "$bench_data"' EXIT
  for _ in $(seq 100); do
    grep -q 'listening on' "$bench_data/server.log" 2>/dev/null && break
    sleep 0.05
  done
  base=$(grep -o 'http://[0-9.:]*' "$bench_data/server.log" | head -1)
  [ -n "$base" ] || { echo "server did not start"; cat "$bench_data/server.err"; exit 1; }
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
