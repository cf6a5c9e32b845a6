#!/usr/bin/env bash
# Starts the built back end with the demo community and, once it listens, the desktop window;
# closing the window, Ctrl-C, or TERM, INT or HUP to this script (a process manager, a closed
# session) stops both. A back end that did not start (its port taken, its data folder unusable)
# leaves its own message and a non-zero exit, and no window: a window without its back end would
# only wait on spinners.
#   scripts/start.sh      (binaries from $TAVELO_BUILD_DIR/bin, default build/bin)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${TAVELO_BUILD_DIR:-$root/build}/bin
data="${TAVELO_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/tavelo-server}"

server="" window=""
# Whatever ends this script ends both programs, and it returns once they are gone.
stop_both() {
  local p
  for p in $window $server; do kill -TERM "$p" 2>/dev/null || true; done
  for p in $window $server; do wait "$p" 2>/dev/null || true; done
}
trap stop_both EXIT
# A trapped signal interrupts the waits below at once (bash defers an untrapped one until the
# foreground program ends, so the window used to outlive its script).
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

exec 3< <(exec "$bin/tavelo-server" --data "$data" --seed-demo)
server=$!

# The back end prints "tavelo-server listening on …" once its port is bound, and ends when it
# cannot bind: wait for whichever comes first.
ready=""
while IFS= read -r line <&3; do
  printf '%s\n' "$line"
  if [[ $line == "tavelo-server listening on "* ]]; then ready=1; break; fi
done
if [ -z "$ready" ]; then
  code=0; wait "$server" || code=$?
  server=""
  [ "$code" -ne 0 ] || code=1
  echo "tavelo: the back end did not start (exit code $code), so the window stays closed." >&2
  exit "$code"
fi
# The rest of the back end's output keeps reaching the terminal, and never fills the pipe.
cat <&3 &
exec 3<&-
# In the background so that the traps above run as soon as a signal comes; a background
# program ignores Ctrl-C's INT, so the INT trap passes it on as TERM.
"$bin/tavelo" &
window=$!
code=0; wait "$window" || code=$?
window=""
exit "$code"
