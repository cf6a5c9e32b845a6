#!/usr/bin/env bash
# Start-up of the page: the page of an earlier commit (default 1ad39e3) against this work
# tree's, both served by this build's own origin code (the earlier dist/ is embedded and linked
# into a second origin binary, so only the page differs), in headless Chromium with a fresh
# context each time, rounds interleaved. Prints what the login loads, the embedded totals, the
# medians and their ratios. Rerunnable. The origins bind fixed ports: run it in a network
# namespace of your own on a shared machine.
#   bench/web/startup.sh [commit] [rounds]        (build dir: TAVELO_BUILD_DIR, default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
raiz=$(pwd)
build=${TAVELO_BUILD_DIR:-$raiz/build}
commit=${1:-1ad39e3}
rondas=${2:-15}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The earlier page and this one, each embedded into an origin binary of this build.
source bench/web/pagina-antes.sh
pagina_antes "$commit" "$tmp" "$build"

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
flock /tmp/tavelo-web.lock node bench/web/startup.mjs --rondas "$rondas" --antes "$commit" \
  --origen "$build/bin/tavelo-origin" --origen-antes "$tmp/tavelo-origin-antes" \
  --dist "$raiz/dist" --dist-antes "$tmp/antes/dist"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
