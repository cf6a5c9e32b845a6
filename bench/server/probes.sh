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
#      memory after them and after a short idle;
#   7. images that decode to far more than they weigh, all at once (twenty 171 KB PNGs of
#      11,000 x 2,000 at 16 bits, sixteen PNGs of 4,898 x 4,898, twelve progressive JPEGs of
#      4,898 x 4,898), each burst on a fresh server: its peak memory, and the slowest of
#      another user's sign-ins meanwhile;
#   8. twenty 12 MiB JSON bodies at once, of six million numbers, then of under two million: the
#      peak memory of a fresh server;
#   9. a server limited to 256 descriptors with 100, then 600 silent connections: the slowest
#      of another user's GET /api/auth/me (ten each) and how they were answered;
#  10. one resident sends fifteen 4,898 x 4,898 grey progressive JPEGs at once to his avatar,
#      of 100 scans, then of 20: the times of another resident's small avatar uploads meanwhile;
#  11. twenty 12 MiB bodies to POST /api/auth/login, then eight 6 MB queries (POST /api/consultas)
#      of one resident, at once: the slowest of another user's sign-ins, and of another resident's
#      avatar upload, meanwhile, beside the same measured with no such load;
#  12. one resident changes his own password in 8 parallel loops: another community's
#      POST /api/avisos meanwhile, beside the same with no load;
#  13. one resident floods POST /api/consultas on 400, then 3,000 connections: another
#      community's single POST /api/avisos meanwhile, beside the same with no load.
# Each of 10 to 13 prints the 1-minute load average beside its figures.
# Usage: bench/server/probes.sh [path/to/tavelo-server] [seconds per run]
# PROBES picks some of them by name (deep, slow, burst, downloads, passwords, uploads,
# images, json, silent, fair, caps, rehash, flood); default all. JPEGS names the jpeg_pasadas tool (default: the
# build's).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$root/build/bin/tavelo-server}
secs=${2:-5}
. "$root/bench/server/lib.sh"
# A version manager's python3 is a script that takes seconds to start on a loaded machine, longer
# than a load the timed calls must run beside: the interpreter itself is called.
python=$(python3 -c 'import sys; print(sys.executable)')
python3() { "$python" "$@"; }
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
want() { [[ " ${PROBES:-deep slow burst downloads passwords uploads images json silent fair caps rehash flood} " == *" $1 "* ]]; }
load1() { cut -d' ' -f1 /proc/loadavg; }
peak() { awk '/VmHWM/ {printf "%.0f MiB", $2 / 1024}' "/proc/$bench_pid/status"; }
# fresh_server [LAUNCHER...]: a new seeded server (its peak memory its own); sets bench_pid, base, port, token
# and others_tokens (the sessions beside_load times calls with).
fresh_server() {
  local data
  data=$(mktemp -d /tmp/tavelo-bench-XXXXXX)
  bench_folders+=("$data")
  BENCH_LAUNCHER="$*" bench_launch "$bin" "$data" --seed-demo
  port=${base##*:}
  token=$(bench_token admin@demo.test)
  others_tokens="$(bench_token vecino2@demo.test) $(bench_token admin2@demo.test)"
}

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

if want images; then
for burst in "20 png16 11000 2000" "16 png8 4898 4898" "12 jpeg 4898 4898"; do
  fresh_server
  python3 - "$port" "$token" "$(bench_token vecino2@demo.test)" $burst "$root" <<'PY'
import http.client, json, struct, sys, threading, time, zlib
port, token, _, copies, kind, w, h, root = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], int(sys.argv[6]), int(sys.argv[7]), sys.argv[8]
def png(width, height, depth):
    def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    z, row, idat = zlib.compressobj(9), b"\0" * (1 + width * 4 * depth // 8), b""
    for _ in range(height): idat += z.compress(row)
    idat += z.flush()
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, 6, 0, 0, 0)) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")
if kind == "jpeg":
    data, what = open(root + "/tests/server/fixtures/imagenes/gris_progresiva.jpg", "rb").read(), "progressive JPEGs"
else:
    data, what = png(w, h, 16 if kind == "png16" else 8), "PNGs"
def call(method, path, body, headers):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
    c.request(method, path, body, headers)
    r = c.getresponse(); r.read(); c.close()
    return r.status
statuses = []
def upload():
    b = b"----sonda"
    body = b"--" + b + b'\r\nContent-Disposition: form-data; name="avatar"; filename="a"\r\nContent-Type: application/octet-stream\r\n\r\n' + data + b"\r\n--" + b + b"--\r\n"
    statuses.append(call("POST", "/api/auth/perfil/avatar", body, {"Authorization": "Bearer " + token, "Content-Type": "multipart/form-data; boundary=" + b.decode()}))
threads = [threading.Thread(target=upload) for _ in range(copies)]
started = time.monotonic()
for t in threads: t.start()
time.sleep(0.2)
slowest, sign_ins = 0.0, 0
while any(t.is_alive() for t in threads) or sign_ins == 0:
    t0 = time.monotonic()
    call("POST", "/api/auth/login", json.dumps({"email": "vecino2@demo.test", "password": "bench-password"}), {"Content-Type": "application/json"})
    slowest, sign_ins = max(slowest, time.monotonic() - t0), sign_ins + 1
for t in threads: t.join()
print(f"{copies} {len(data) // 1024} KB {what} of {w} x {h} at once: all answered in {time.monotonic() - started:.1f} s "
      f"({', '.join(f'{statuses.count(s)} x {s}' for s in sorted(set(statuses)))}); "
      f"slowest of {sign_ins} sign-ins beside them {slowest * 1000:.0f} ms", end="")
PY
  echo "; peak memory $(peak)"
done
fi

if want json; then
# {"email":[v,v,...]} of 12 MiB: six million zeros (a tree past the working-memory budget), then
# under two million six-digit numbers (a tree the budget takes).
for value in 0 100000; do
  fresh_server
  body=$(mktemp)
  python3 -c 'import sys; v = sys.argv[1]; n = (12 * 1024 * 1024 - 16 - 12) // (len(v) + 1)
sys.stdout.write("{\"email\":[" + ",".join([v] * n) + "]}")' "$value" >"$body"
  started=$(date +%s.%N)
  codes=$(seq 20 | xargs -P20 -I{} curl -s -o /dev/null -w '%{http_code} ' -X POST "$base/api/auth/login" \
    -H 'Content-Type: application/json' --data-binary "@$body")
  took=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}')
  values=$(tr -cd , <"$body" | wc -c)
  rm -f "$body"
  echo "twenty 12 MiB JSON bodies of $((values + 1)) numbers at once: $(tr ' ' '\n' <<<"$codes" | grep . | sort | uniq -c | awk '{printf "%s x %s ", $1, $2}')in ${took} s; peak memory $(peak)"
done
fi

if want silent; then
fresh_server prlimit --nofile=256:256 --
for silent in 100 600; do
  python3 - "$port" "$token" "$silent" <<'PY'
import http.client, socket, sys, time
port, token, silent = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
socks = [socket.create_connection(("127.0.0.1", port)) for _ in range(silent)]
statuses, slowest = [], 0.0
for _ in range(10):
    t0 = time.monotonic()
    try:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=150)
        c.request("GET", "/api/auth/me", headers={"Authorization": "Bearer " + token})
        r = c.getresponse(); r.read(); statuses.append(r.status); c.close()
    except OSError:
        statuses.append("none")
    slowest = max(slowest, time.monotonic() - t0)
for s in socks: s.close()
print(f"256 descriptors, {silent} silent connections: another user's GET /api/auth/me "
      f"{', '.join(f'{statuses.count(s)} x {s}' for s in sorted(set(statuses), key=str))}, slowest {slowest * 1000:.0f} ms")
PY
done
fi

# Times other users' calls, one round after another, for as long as the load started before it
# runs (its MARKER file exists; "calm": seven rounds): beside_load MARKER KIND...; a KIND is uploads
# (another resident's small avatar upload), sign-ins (another user's), notices (another community's
# POST /api/avisos). Their sessions are opened by fresh_server, before any load: a sign-in may
# queue behind the load. The load marks its run with a file, which the timing loop started late on
# a busy machine still finds.
beside_load() {
  python3 - "$port" "$1" "$others_tokens" "${@:2}" <<'PY'
import base64, http.client, json, os, statistics, sys, time
port, marker, kinds = sys.argv[1], sys.argv[2], sys.argv[4:]
resident, board = sys.argv[3].split()
png = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==")
def call(method, path, body, headers):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
    t0 = time.monotonic()
    c.request(method, path, body, headers)
    r = c.getresponse(); r.read(); c.close()
    return r.status, time.monotonic() - t0
def upload():
    b = "----otra"
    body = (f"--{b}\r\nContent-Disposition: form-data; name=\"avatar\"; filename=\"yo.png\"\r\n"
            f"Content-Type: image/png\r\n\r\n").encode() + png + f"\r\n--{b}--\r\n".encode()
    return call("POST", "/api/auth/perfil/avatar", body, {"Authorization": "Bearer " + resident, "Content-Type": "multipart/form-data; boundary=" + b})
def sign_in():
    return call("POST", "/api/auth/login", json.dumps({"email": "presidente@demo.test", "password": "bench-password"}), {"Content-Type": "application/json"})
def notice():
    return call("POST", "/api/avisos", json.dumps({"titulo": "Corte de agua", "contenido": "El martes de 9 a 11.", "tipo": "general"}),
                {"Authorization": "Bearer " + board, "Content-Type": "application/json"})
calls = {"uploads": ("another resident's avatar uploads", upload), "sign-ins": ("another user's sign-ins", sign_in),
         "notices": ("another community's POST /api/avisos", notice)}
time.sleep(0.5)
timed = {k: [] for k in kinds}
while (len(timed[kinds[0]]) < 7 if marker == "calm" else os.path.exists(marker) or not timed[kinds[0]]):
    for k in kinds: timed[k].append(calls[k][1]())
    time.sleep(0.1)
for k in kinds:
    done = timed[k]
    codes = sorted(set(c for c, _ in done))
    times = [t * 1000 for _, t in done]
    print(f"  {calls[k][0]}: {len(done)} ({', '.join(f'{sum(1 for c, _ in done if c == n)} x {n}' for n in codes)}), "
          f"median {statistics.median(times):.0f} ms, slowest {max(times):.0f} ms, first {times[0]:.0f} ms")
PY
}

# calm KIND...: the same calls with no load.
calm() {
  echo "no load (load $(load1)):"
  beside_load calm "$@"
}

# codes_of "CODES": "N x CODE" for each status among the curl codes given.
codes_of() { tr ' ' '\n' <<<"$1" | grep . | sort | uniq -c | awk '{printf "%s x %s ", $1, $2}'; }

marker=$(mktemp -u)
if want fair; then
jpegs=${JPEGS:-$root/build/bin/jpeg_pasadas}
for scans in 100 20; do
  fresh_server
  img=$(mktemp)
  "$jpegs" 4898 4898 "$scans" >"$img"
  burst_token=$(bench_token vecino1@demo.test)
  echo "fifteen $(($(stat -c %s "$img") / 1024)) KB JPEGs of 4,898 x 4,898 in $scans scans at once from one resident (load $(load1)):"
  : >"$marker"
  (
    started=$(date +%s.%N)
    codes=$(seq 15 | xargs -P15 -I{} curl -s -o /dev/null -w '%{http_code} ' -H "Authorization: Bearer $burst_token" \
      -F "avatar=@$img;filename=a.jpg" "$base/api/auth/perfil/avatar")
    rm -f "$marker"
    echo "  the burst: $(codes_of "$codes")in $(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}') s"
  ) &
  burst=$!
  sleep 0.2
  beside_load "$marker" uploads
  wait "$burst"
  rm -f "$img"
done
fi

if want caps; then
fresh_server
calm uploads sign-ins
big=$(mktemp)
python3 -c 'import sys; sys.stdout.write("{\"email\":[" + ",".join(["0"] * (6 * 1024 * 1024 - 8)) + "]}")' >"$big"
query=$(mktemp)
python3 -c 'import sys; sys.stdout.write("{\"pregunta\":\"x\",\"numeros\":[" + ",".join(["1"] * 3000000) + "]}")' >"$query"
resident=$(bench_token vecino1@demo.test)
for load in "twenty 12 MiB sign-ins" "eight 6 MB queries of one resident"; do
  echo "$load at once (load $(load1)):"
  : >"$marker"
  (
    if [[ $load == twenty* ]]; then
      codes=$(seq 20 | xargs -P20 -I{} curl -s -o /dev/null -w '%{http_code} ' -X POST "$base/api/auth/login" \
        -H 'Content-Type: application/json' --data-binary "@$big")
    else
      codes=$(seq 8 | xargs -P8 -I{} curl -s -o /dev/null -w '%{http_code} ' -X POST "$base/api/consultas" \
        -H "Authorization: Bearer $resident" -H 'Content-Type: application/json' --data-binary "@$query")
    fi
    rm -f "$marker"
    echo "  the bodies: $(codes_of "$codes")"
  ) &
  bodies=$!
  sleep 0.2
  beside_load "$marker" uploads sign-ins
  wait "$bodies"
done
rm -f "$big" "$query"
fi

if want rehash; then
fresh_server
calm notices
resident=$(bench_token vecino1@demo.test)
echo "one resident changes his password in 8 parallel loops for $((secs * 3)) s (load $(load1)):"
: >"$marker"
(
  end=$((SECONDS + secs * 3))
  codes=$(for _ in $(seq 8); do
    while ((SECONDS < end)); do
      curl -s -o /dev/null -w '%{http_code} ' -X PUT "$base/api/auth/perfil/password" \
        -H "Authorization: Bearer $resident" -H 'Content-Type: application/json' \
        -d "{\"passwordActual\":\"$TAVELO_DEMO_PASSWORD\",\"passwordNueva\":\"$TAVELO_DEMO_PASSWORD\"}"
    done &
  done; wait)
  rm -f "$marker"
  echo "  the changes: $(codes_of "$codes")"
) &
loops=$!
sleep 0.2
beside_load "$marker" notices
wait "$loops"
fi

if want flood; then
script=$(mktemp --suffix=.lua)
cat >"$script" <<'LUA'
wrk.method = "POST"
wrk.body = '{"titulo":"Ruido","mensaje":"Se oye un golpe cada noche.","es_publica":false}'
wrk.headers["Content-Type"] = "application/json"
LUA
for conns in 400 3000; do
  fresh_server
  calm notices
  resident=$(bench_token vecino1@demo.test)
  echo "one resident floods POST /api/consultas on $conns connections for $((secs * 2)) s (load $(load1)):"
  : >"$marker"
  (
    out=$(wrk -t4 -c"$conns" -d"$((secs * 2))s" --latency -s "$script" -H "Authorization: Bearer $resident" "$base/api/consultas")
    rm -f "$marker"
    wrk_figures "  the flood:" "$out"
    awk '/Non-2xx/ {print "  of which not 2xx: " $NF}' <<<"$out"
  ) &
  flood=$!
  sleep 0.2
  beside_load "$marker" notices
  wait "$flood"
done
rm -f "$script"
fi
