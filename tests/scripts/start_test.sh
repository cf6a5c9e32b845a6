#!/usr/bin/env bash
# scripts/start.sh, the run command's last step: with 127.0.0.1:8787 taken it stops with the
# back end's message and a non-zero exit and opens no window; with the port free it opens the
# window once the back end answers, and closing the window stops the back end; TERM, INT or HUP
# to the script alone stops it and leaves neither program running.
#   tests/scripts/start_test.sh <tavelo-server>
set -uo pipefail
server_bin=$(realpath "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)
# The port is fixed: take it in a network namespace of our own where the system allows one,
# so that nothing else on the machine meets this test there.
if [ -z "${IN_OWN_NET:-}" ] && unshare -rn true 2>/dev/null; then
  exec env IN_OWN_NET=1 unshare -rn sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

work=$(mktemp -d)
listener=""
cleanup() { [ -z "$listener" ] || kill "$listener" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/bin"
ln -s "$server_bin" "$work/bin/tavelo-server"
# The window's stand-in notes whether the back end answered when it started.
cat >"$work/bin/tavelo" <<FAKE
#!/usr/bin/env bash
if (exec 3<>/dev/tcp/127.0.0.1/8787) 2>/dev/null; then echo answered; else echo silent; fi >"$work/window"
exit 0
FAKE
chmod +x "$work/bin/tavelo"

failed=0
check() {  # check <description> <command…>
  if "${@:2}"; then echo "ok - $1"; else echo "not ok - $1"; failed=1; fi
}
start() { TAVELO_BUILD_DIR="$work" TAVELO_DATA="$work/data" timeout 120 "$root/scripts/start.sh" >"$work/out" 2>"$work/err"; }
port_free() {
  for _ in $(seq 600); do (exec 3<>/dev/tcp/127.0.0.1/8787) 2>/dev/null || return 0; sleep 0.1; done
  return 1
}

# 1. Another program holds the port.
node -e 'require("net").createServer().listen(8787, "127.0.0.1", () => console.log("up"))' >"$work/listener" &
listener=$!
for _ in $(seq 600); do grep -q up "$work/listener" && break; sleep 0.1; done
start; code=$?
check "with the port taken it exits non-zero (got $code)" test "$code" -ne 0 -a "$code" -ne 124
check "with the port taken it shows the back end's message" \
  grep -q "cannot listen on 127.0.0.1:8787: Address already in use" "$work/err"
check "with the port taken no window opens" test ! -e "$work/window"
kill "$listener"; wait "$listener" 2>/dev/null; listener=""

# 2. The port is free.
port_free
start; code=$?
check "with the port free it exits with the window's code 0 (got $code)" test "$code" -eq 0
check "the window opens once the back end answers" grep -qx answered "$work/window"
check "closing the window stops the back end" port_free

# 3. A signal to the script alone, as a process manager or a closed session sends it. The
# window's stand-in stays open until it is stopped. INT is set back to its default, as in a
# terminal: bash starts background commands with it ignored.
cat >"$work/bin/tavelo" <<FAKE
#!/usr/bin/env bash
echo \$\$ >"$work/window.pid"
exec sleep 600
FAKE
gone() {  # gone <pid>: within 30 s
  for _ in $(seq 300); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}
for signal in TERM INT HUP; do
  port_free
  rm -f "$work/window.pid"
  TAVELO_BUILD_DIR="$work" TAVELO_DATA="$work/data" env --default-signal=INT \
    timeout 120 "$root/scripts/start.sh" >"$work/out" 2>"$work/err" &
  script=$!
  for _ in $(seq 600); do [ -s "$work/window.pid" ] && break; sleep 0.1; done
  window=$(cat "$work/window.pid" 2>/dev/null)
  server=$(pgrep -f -- "--data $work/data" | head -1)
  check "SIG$signal: both programs run before it (window '$window', back end '$server')" \
    test -n "$window" -a -n "$server"
  # timeout runs the script as its child: the signal goes to the script itself.
  kill -"$signal" "$(pgrep -P "$script" -f scripts/start.sh)"
  wait "$script"; code=$?
  check "SIG$signal: the script ends with 128 + the signal's number (got $code)" \
    test "$code" -eq $((128 + $(kill -l "$signal")))
  check "SIG$signal: the window is gone" gone "${window:-0}"
  check "SIG$signal: the back end is gone" gone "${server:-0}"
done
[ "$failed" -eq 0 ] || { echo "--- stdout"; cat "$work/out"; echo "--- stderr"; cat "$work/err"; }
exit "$failed"
