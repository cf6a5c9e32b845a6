#!/usr/bin/env bash
# One search keystroke in the queries view with 2,000 queries, in the built page (headless Chromium).
# Rerunnable; prints one table.
#   bench/web/queries-search.sh [queries] [rounds]     (build dir: TAVELO_BUILD_DIR, default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${TAVELO_BUILD_DIR:-$(pwd)/build}
# The origin target rebuilds dist/ and embeds it, taking the web lock itself while it does.
cmake --build "$build" --target tavelo-origin tavelo-server >/dev/null
# The back end and the page's origin bind fixed ports: hold the web lock while they run.
TAVELO_BIN_DIR="$build/bin" flock /tmp/tavelo-web.lock \
  node bench/web/queries-search.mjs --consultas "${1:-2000}" --rondas "${2:-20}"
