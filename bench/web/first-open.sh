#!/usr/bin/env bash
# First open of the page's views: the page of an earlier commit (default b81a292, one script
# holding every view) against this work tree's, both served by this build's own origin code and
# one back end, in headless Chromium with a fresh context for each sign-in, rounds interleaved.
# Prints the back office's first open with 1,000 communities and every sidebar view's first open
# per role, medians and ratios. Rerunnable. The back end and the origins bind fixed ports: run it
# in a network namespace of your own on a shared machine.
#   bench/web/first-open.sh [commit] [rounds]        (build dir: TAVELO_BUILD_DIR, default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${TAVELO_BUILD_DIR:-$(pwd)/build}
commit=${1:-b81a292}
rondas=${2:-5}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The earlier page and this one, each embedded into an origin binary of this build.
source bench/web/pagina-antes.sh
pagina_antes "$commit" "$tmp" "$build"
cmake --build "$build" --target tavelo-server >/dev/null

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
# The back end is the browser tests' own, started from this build's bin folder.
TAVELO_BIN_DIR="$build/bin" flock /tmp/tavelo-web.lock node bench/web/first-open.mjs --rondas "$rondas" --antes "$commit" \
  --origen "$build/bin/tavelo-origin" --origen-antes "$tmp/tavelo-origin-antes"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
