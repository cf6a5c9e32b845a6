#!/usr/bin/env bash
# Hostile-load probes against the back end on loopback, each with its figure:
#   1. four deep-JSON bodies (5,000,000 "[" each) at once: the server's memory after them;
#   2. 200 slow clients dribbling a byte a second while wrk measures normal calls;
#   3. a burst of 1,000 new connections: listen-queue overflows (nstat) and latency;
#   4. 60, then 200 signed-in clients that each ask three times (pipelined) for a 9 MB
#      document and never read: the server's memory and a small call's latency meanwhile;
#   5. 32 clients asking GET /api/auth/me while 4 others send wrong current passwords
#      (PUT /api/auth/perfil/password): its latency, and how the guesses were answered;
#   6. forty 9 MB document uploads (4 at a time), each deleted again: the server's
#      memory after them and after a short idle.
# Usage: bench/server/probes.sh [path/to/tavelo-server] [seconds per run]
# PROBES picks some of them by name (deep, slow, burst, downloads, passwords, uploads);
# default all.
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

wrk_figures() {  # wrk_figures LABEL WRK_OUTPUT → one line: req/s, p99, max
  printf '%s %s req/s, p99 %s, max %s\n' "$1" "$(awk '/^Requests\/sec/ {print $2}' <<<"$2")" \
    "$(awk '$1 == "99%" {print $2}' <<<"$2")" "$(awk '$1 == "Latency" {print $4}' <<<"$2")"
}
# me_beside PID CONNECTIONS LABEL: GET /api/auth/me with wrk while the background
# load PID runs, then waits for it.
me_beside() {
  sleep 1
  local out
  out=$(wrk -t4 -c"$2" -d"${secs}s" --latency -H "Authorization: Bearer $token" "$base/api/auth/me")
  wait "$1" || true
  wrk_figures "$3" "$out"
}
want() { [[ " ${PROBES:-deep slow burst downloads passwords uploads} " == *" $1 "* ]]; }

echo "server: $bin ($(nproc) cores)"
echo "memory at start: $(rss)"
if want deep; then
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
fi

if want slow; then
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
me_beside $! 50 'beside 200 slow clients: GET /api/auth/me'
fi

if want burst; then
ulimit -n 4096 2>/dev/null || true
before=$(overflows)
out=$(wrk -t4 -c1000 -d"${secs}s" --latency -H "Authorization: Bearer $token" "$base/api/auth/me")
after=$(overflows)
printf '1,000 connections: %s req/s, p99 %s, max %s, listen overflows %s\n' \
  "$(awk '/^Requests\/sec/ {print $2}' <<<"$out")" "$(awk '$1 == "99%" {print $2}' <<<"$out")" \
  "$(awk '$1 == "Latency" {print $4}' <<<"$out")" "$((after - before))"
echo "still answering: $(curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $token" "$base/api/auth/me")"
fi

if want downloads; then
doc=$(mktemp)
{ printf '%%PDF-1.4\n'; head -c 9000000 /dev/urandom; } >"$doc"
id=$(curl -s -H "Authorization: Bearer $token" -F titulo=Probe -F categoria=actas -F "archivo=@$doc;filename=probe.pdf" \
  "$base/api/documentos" | sed -E 's/.*"id":([0-9]+).*/\1/')
rm -f "$doc"
resident=$(bench_token vecino1@demo.test)
echo "memory before the downloads: $(rss)"
for n in 60 200; do
  python3 - "$port" "$bench_pid" "$n" "$id" "$resident" <<'PY'
import socket, statistics, sys, threading, time
port, pid, n, doc, token = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]

def rss_mib():
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS"):
                return int(line.split()[1]) / 1024

ask = (f"GET /api/documentos/{doc}/archivo HTTP/1.1\r\nHost: 127.0.0.1\r\n"
       f"Authorization: Bearer {token}\r\n\r\n").encode() * 3
me = (f"GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {token}\r\n\r\n").encode()
def receive(sock):
    chunk = sock.recv(65536)
    if not chunk:  # the server closed the connection mid-reply
        raise SystemExit("the server closed the connection before its reply to /api/auth/me was complete")
    return chunk
def call(sock):
    t = time.perf_counter()
    sock.sendall(me)
    reply = b""
    while b"\r\n\r\n" not in reply:
        reply += receive(sock)
    head, _, body = reply.partition(b"\r\n\r\n")
    length = int(next(l.split(b":")[1] for l in head.split(b"\r\n") if l.lower().startswith(b"content-length")))
    while len(body) < length:
        body += receive(sock)
    return (time.perf_counter() - t) * 1000, head[9:12].decode()

# Warm-up: each event loop opens its database connection on its first request,
# and connections are spread over the loops in turn.
for _ in range(64):
    with socket.create_connection(("127.0.0.1", port)) as s:
        call(s)
start = rss_mib()
peak, sampling = [start], True
def sample():  # apart from the timed calls, which may stall
    while sampling:
        peak[0] = max(peak[0], rss_mib())
        time.sleep(0.02)
sampler = threading.Thread(target=sample, daemon=True)  # an error exit does not wait for it
sampler.start()
hogs = []
for _ in range(n):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(ask)
    hogs.append(s)
# A well-behaved client on its own connection, timed while the others hold on.
probe = socket.create_connection(("127.0.0.1", port))
times, statuses = [], {}
end = time.time() + 3
while time.time() < end:
    took, code = call(probe)
    times.append(took)
    statuses[code] = statuses.get(code, 0) + 1
    time.sleep(0.05)
held = rss_mib()
sampling = False
sampler.join()
for s in hogs:
    s.close()
probe.close()
print(f"{n} clients x 3 unread 9 MB downloads: memory {start:.0f} -> peak {peak[0]:.0f} MiB (held {held:.0f}); "
      f"GET /api/auth/me meanwhile: {len(times)} calls {statuses}, median {statistics.median(times):.1f} ms, "
      f"max {max(times):.1f} ms")
PY
  sleep 2
  echo "memory 2 s after they went: $(rss)"
done
awk '/VmHWM/ {print "peak memory of the run (VmHWM): " $2 / 1024 " MiB"}' "/proc/$bench_pid/status"
fi

if want passwords; then
# Four signed-in clients guessing their current password as fast as they are answered.
guessers=()
for who in vecino1 vecino2 presidente admin; do guessers+=("$(bench_token "$who@demo.test")"); done
python3 - "$port" "$((secs + 2))" "${guessers[@]}" <<'PY' &
import collections, http.client, json, sys, threading, time
port, secs, tokens = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
counts = collections.Counter()
end = time.time() + secs
def guess(token):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    n = 0
    while time.time() < end:
        body = json.dumps({"passwordActual": f"no-es-{n}", "passwordNueva": "otra-clave-larga"})
        conn.request("PUT", "/api/auth/perfil/password", body,
                     {"Authorization": f"Bearer {token}", "Content-Type": "application/json"})
        r = conn.getresponse()
        r.read()
        counts[r.status] += 1
        n += 1
threads = [threading.Thread(target=guess, args=(t,)) for t in tokens]
for t in threads: t.start()
for t in threads: t.join()
print("wrong current passwords answered: " + ", ".join(f"{n} x {s}" for s, n in sorted(counts.items())))
PY
me_beside $! 32 'beside 4 password guessers: GET /api/auth/me (32 clients)'
fi

if want uploads; then
doc=$(mktemp)
{ printf '%%PDF-1.4\n'; head -c 9000000 /dev/urandom; } >"$doc"
echo "memory before the uploads: $(rss)"
ids=$(seq 40 | xargs -P4 -I{} curl -s -H "Authorization: Bearer $token" -F titulo=Carga{} -F categoria=actas \
  -F "archivo=@$doc;filename=carga.pdf" "$base/api/documentos" | grep -o '"id":[0-9]*' | cut -d: -f2)
rm -f "$doc"
echo "$(wc -w <<<"$ids") documents stored; memory after the uploads: $(rss)"
for id in $ids; do curl -s -o /dev/null -X DELETE -H "Authorization: Bearer $token" "$base/api/documentos/$id"; done
sleep 3
echo "memory 3 s after deleting them: $(rss)"
fi
