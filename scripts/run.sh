#!/usr/bin/env bash
# Installs what is missing, builds, starts the reference back end with the demo community
# and opens the desktop window; closing the window stops both.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
data="${TAVELO_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/tavelo-server}"
build/bin/tavelo-server --data "$data" --seed-demo &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
build/bin/tavelo
