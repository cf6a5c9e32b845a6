#!/usr/bin/env bash
# Starts the built back end with the demo community and, once it listens, the desktop window;
# closing the window (or Ctrl-C) stops both. A back end that did not start (its port taken, its
# data folder unusable) leaves its own message and a non-zero exit, and no window: a window
# without its back end would only wait on spinners.
#   scripts/start.sh      (binaries from $TAVELO_BUILD_DIR/bin, default build/bin)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${TAVELO_BUILD_DIR:-$root/build}/bin
data="${TAVELO_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/tavelo-server}"

exec 3< <(exec "$bin/tavelo-server" --data "$data" --seed-demo)
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT

# The back end prints "tavelo-server listening on …" once its port is bound, and ends when it
# cannot bind: wait for whichever comes first.
ready=""
while IFS= read -r line <&3; do
  printf '%s\n' "$line"
  if [[ $line == "tavelo-server listening on "* ]]; then ready=1; break; fi
done
if [ -z "$ready" ]; then
  code=0; wait "$server" || code=$?
  [ "$code" -ne 0 ] || code=1
  echo "tavelo: the back end did not start (exit code $code), so the window stays closed." >&2
  exit "$code"
fi
# The rest of the back end's output keeps reaching the terminal, and never fills the pipe.
cat <&3 &
exec 3<&-
"$bin/tavelo"
