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

# The earlier page's sources, built in a scratch folder. Our node_modules serves it when every
# package its lock file pins is installed here at that version; otherwise it gets its own.
mkdir "$tmp/antes"
git archive "$commit" | tar -x -C "$tmp/antes"
if node -e '
  const fs = require("fs");
  const antes = JSON.parse(fs.readFileSync(process.argv[1])).packages;
  const aqui = JSON.parse(fs.readFileSync("package-lock.json")).packages;
  const distinto = Object.keys(antes).filter((k) => k && antes[k].version !== aqui[k]?.version);
  process.exit(distinto.length ? 1 : 0);' "$tmp/antes/package-lock.json"; then
  ln -s "$raiz/node_modules" "$tmp/antes/node_modules"
else
  (cd "$tmp/antes" && npm ci --no-audit --no-fund --silent)
fi
(cd "$tmp/antes" && node_modules/.bin/vite build --logLevel warn --config web/vite.config.js)

# This page as the host embeds it (the origin target rebuilds dist/ and takes the web lock itself).
cmake --build "$build" --target tavelo-origin embed_web tavelo_net >/dev/null
"$build/bin/embed_web" "$tmp/antes/dist" "$tmp/antes_files.cpp" builtin_embedded_file_table >/dev/null
g++ -std=c++20 -O2 -I host host/app/origin_main.cpp "$tmp/antes_files.cpp" "$build/host/libtavelo_embed.a" \
  "$build/lib/libtavelo_net.a" $(pkg-config --libs libbrotlidec libbrotlienc) -pthread -o "$tmp/tavelo-origin-antes"

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
flock /tmp/tavelo-web.lock node bench/web/startup.mjs --rondas "$rondas" --antes "$commit" \
  --origen "$build/bin/tavelo-origin" --origen-antes "$tmp/tavelo-origin-antes" \
  --dist "$raiz/dist" --dist-antes "$tmp/antes/dist"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
