#!/usr/bin/env bash
# Hostile-load probes against the back end on loopback, each with its figure:
#   1. four deep-JSON bodies (5,000,000 "[" each) at once: the server's memory after them;
#   2. 200 slow clients dribbling a byte a second while wrk measures normal calls;
#   3. a burst of 1,000 new connections: listen-queue overflows (nstat) and latency.
# Usage: bench/server/probes.sh [path/to/tavelo-server] [seconds per run]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$root/build/bin/tavelo-server}
secs=${2:-5}
. "$root/bench/server/lib.sh"
bench_start_server "$bin"
token=$(bench_token admin@demo.test)
port=${base##*:}
rss() { awk '/VmRSS/ {print $2 / 1024 " MiB"}' "/proc/$bench_pid/status"; }
overflows() { nstat -az TcpExtListenOverflows | awk '/TcpExtListenOverflows/ {print $2}'; }

echo "server: $bin ($(nproc) cores)"
echo "memory at start: $(rss)"
deep=$(mktemp)
head -c 5000000 /dev/zero | tr '\0' '[' >"$deep"
pids=()
for _ in 1 2 3 4; do
  curl -s -o /dev/null -w '%{http_code} ' -X POST "$base/api/auth/login" -H 'Content-Type: application/json' \
    --data-binary "@$deep" &
  pids+=($!)
done
wait "${pids[@]}"
rm -f "$deep"
echo "(replies)"
echo "memory after 4 deep-JSON bodies: $(rss)"

# Slow clients for the whole wrk run.
python3 - "$port" "$((secs + 3))" <<'PY' &
import socket, sys, time
port, secs = int(sys.argv[1]), int(sys.argv[2])
socks = []
for i in range(200):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{" if i % 2 else b"GET / HTTP/1.1\r\nX-Lento: ")
    socks.append(s)
end = time.time() + secs
while time.time() < end:
    for s in socks:
        try:
            s.send(b"a")
        except OSError:
            pass
    time.sleep(1)
PY
slow_pid=$!
sleep 1
out=$(wrk -t4 -c50 -d"${secs}s" --latency -H "Authorization: Bearer $token" "$base/api/auth/me")
wait "$slow_pid" || true
printf 'beside 200 slow clients: GET /api/auth/me %s req/s, p99 %s, max %s\n' \
  "$(awk '/^Requests\/sec/ {print $2}' <<<"$out")" "$(awk '$1 == "99%" {print $2}' <<<"$out")" \
  "$(awk '$1 == "Latency" {print $4}' <<<"$out")"

ulimit -n 4096 2>/dev/null || true
before=$(overflows)
out=$(wrk -t4 -c1000 -d"${secs}s" --latency -H "Authorization: Bearer $token" "$base/api/auth/me")
after=$(overflows)
printf '1,000 connections: %s req/s, p99 %s, max %s, listen overflows %s\n' \
  "$(awk '/^Requests\/sec/ {print $2}' <<<"$out")" "$(awk '$1 == "99%" {print $2}' <<<"$out")" \
  "$(awk '$1 == "Latency" {print $4}' <<<"$out")" "$((after - before))"
echo "still answering: $(curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $token" "$base/api/auth/me")"
