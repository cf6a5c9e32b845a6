#!/usr/bin/env bash
# The reverse proxy of deploy/nginx in front of a real back end, on loopback ports
# only, with the configuration copied into a temporary folder: the slow-client and
# oversize probes are repeated through it, then normal requests must still pass.
# Exits 77 (skipped) only when nginx is not installed.
# Usage: tests/nginx/run.sh path/to/tavelo-server
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
server_bin=${1:?usage: run.sh path/to/tavelo-server}
nginx_bin=$(command -v nginx || true)
if [ -z "$nginx_bin" ] && [ -x /usr/sbin/nginx ]; then nginx_bin=/usr/sbin/nginx; fi
if [ -z "$nginx_bin" ]; then
  echo "nginx is not installed (scripts/deps.sh installs it): skipped"
  exit 77
fi

work=$(mktemp -d /tmp/tavelo-nginx-XXXXXX)
server_pid=""; nginx_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The back end, behind the proxy.
TAVELO_DEMO_PASSWORD=proxy-test-pw "$server_bin" --listen 127.0.0.1:0 --data "$work/data" --seed-demo --behind-proxy \
  >"$work/server.log" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 200); do grep -q 'listening on' "$work/server.log" 2>/dev/null && break; sleep 0.05; done
backend=$(grep -o '127\.0\.0\.1:[0-9]*' "$work/server.log" | head -1)
[ -n "$backend" ] || { echo "back end did not start"; cat "$work/server.err"; exit 1; }

# The deployed configuration, moved to loopback ports.
port=$(free_port)
mkdir -p "$work/nginx/logs" "$work/nginx/tmp"
sed -e "s/server 127\.0\.0\.1:8787;/server $backend;/" -e "s/listen 80;/listen 127.0.0.1:$port;/" \
  "$root/deploy/nginx/tavelo.conf" >"$work/nginx/tavelo.conf"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  include $work/nginx/tavelo.conf;
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/api/auth/me" && break; sleep 0.05; done

python3 - "$port" <<'PY'
import http.client, json, socket, sys, time, urllib.request, urllib.error
port = int(sys.argv[1])
base = f"http://127.0.0.1:{port}"
failures = []

def check(what, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + what + (f" ({detail})" if detail else ""))
    if not ok:
        failures.append(what)

def call(method, path, body=None, headers=None, timeout=10):
    req = urllib.request.Request(base + path, data=body, method=method, headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, r.read(), dict(r.headers)
    except urllib.error.HTTPError as e:
        return e.code, e.read(), dict(e.headers)

def raw(data, timeout=10):
    s = socket.create_connection(("127.0.0.1", port))
    s.settimeout(timeout)
    try:
        s.sendall(data)
    except OSError:
        pass
    out = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            out += chunk
    except OSError:
        pass
    s.close()
    return out

def mensaje(body):
    try:
        return json.loads(body).get("mensaje", "")
    except Exception:
        return ""

status, body, _ = call("GET", "/api/auth/me")
check("a normal call passes through", status == 401 and mensaje(body) != "", f"{status}")

# Sign-in calls are rate-limited per address, with a JSON refusal.
statuses = []
last = b""
for i in range(12):
    st, body, _ = call("POST", "/api/auth/login", json.dumps({"email": f"nadie{i}@demo.test", "password": "x"}).encode(),
                       {"Content-Type": "application/json"})
    statuses.append(st)
    if st == 429:
        last = body
check("sign-ins pass, then meet 429", statuses[0] == 401 and 429 in statuses and mensaje(last) != "", str(statuses))
status, _, _ = call("GET", "/api/auth/me")
check("other calls are not rate-limited", status == 401, f"{status}")
# The change of one's own password checks one too: limited alike (from another
# address, since the sign-ins above used up this one's tries), and by method.
def call_from(address, method, path, body=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10, source_address=(address, 0))
    conn.request(method, path, body, {"Content-Type": "application/json"})
    status = conn.getresponse().status
    conn.close()
    return status
statuses = [call_from("127.0.8.1", "PUT", "/api/auth/perfil/password", b"{}") for _ in range(12)]
check("password changes pass, then meet 429", statuses[0] == 401 and 429 in statuses, str(statuses))
statuses = [call_from("127.0.8.2", "GET", "/api/master/comunidades") for _ in range(12)]
check("the listing beside a limited creation is not limited", 429 not in statuses, str(statuses))

# Oversize: a body over the cap, announced or chunked, and a flood of headers.
status, body, _ = call("POST", "/api/incidencias", b"x" * (13 * 1024 * 1024), {"Content-Type": "application/json"})
check("a 13 MiB body is refused with 413", status == 413 and mensaje(body) != "", f"{status}")
chunk = b"100000\r\n" + b"a" * 0x100000 + b"\r\n"
head = (f"POST /api/incidencias HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\n\r\n").encode()
reply = raw(head + chunk * 20)
check("a 20 MiB chunked body is refused with 413", reply.startswith(b"HTTP/1.1 413"), reply[:40])
lines = "".join(f"X-Relleno-{i}: {'a' * 100}\r\n" for i in range(2000))
reply = raw(f"GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n{lines}\r\n".encode())
check("2,000 header lines are refused", reply[:12] in (b"HTTP/1.1 400", b"HTTP/1.1 431", b"HTTP/1.1 494"), reply[:40])
status, body, _ = call("POST", "/api/incidencias", b"\x1f\x8b\x08\x00", {"Content-Type": "application/json", "Content-Encoding": "gzip"})
check("a compressed body is refused with 415", status == 415, f"{status}")

# A path nginx cannot read (a broken escape) is refused like any bad request: 400 and JSON.
for method, extra in (("GET", b""), ("POST", b'Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}')):
    reply = raw(f"{method} /api/auth/%u006Cogin HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n".encode()
                + (extra or b"\r\n"))
    check(f"a {method} to a path with a broken escape is refused with 400 and a mensaje",
          reply.startswith(b"HTTP/1.1 400") and mensaje(reply.partition(b"\r\n\r\n")[2]) != "", reply[:60])

# Slow clients: 200 connections sending a byte now and then, from four other
# loopback addresses (nginx caps connections per address).
slow = []
for i in range(200):
    s = socket.create_connection(("127.0.0.1", port), source_address=(f"127.0.9.{1 + i % 4}", 0))
    s.sendall(b"POST /api/incidencias HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{" if i % 2 else b"GET / HTTP/1.1\r\nX-Lento: ")
    slow.append(s)
worst = 0.0
for _ in range(3):
    for s in slow:
        try:
            s.send(b"a")
        except OSError:
            pass
    started = time.monotonic()
    status, _, _ = call("GET", "/api/auth/me")
    worst = max(worst, time.monotonic() - started)
    check("a normal call answers beside 200 slow clients", status == 401, f"{status}")
    time.sleep(0.3)
check("... within 1 s", worst < 1.0, f"worst {worst * 1000:.0f} ms")
for s in slow:
    s.close()

print("nginx probes: " + ("all held" if not failures else ", ".join(failures) + " failed"))
sys.exit(1 if failures else 0)
PY
