#!/usr/bin/env bash
# Measures the embedded web files (Brotli as embedded, and inflated) and the time from navigation
# to the login screen painted in headless Chromium, served by our origin server, against the
# same page styled by Tailwind's browser runtime. Rerunnable; prints a table.
#   bench/web/run.sh [rounds]        (build dir: TAVELO_BUILD_DIR, default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
raiz=$(pwd)
build=${TAVELO_BUILD_DIR:-$raiz/build}
rondas=${1:-25}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The runtime is fetched into a scratch folder for this comparison only; it is no dependency of the page.
(cd "$tmp" && npm pack --silent @tailwindcss/browser@4.3.5 >/dev/null && tar -xzf tailwindcss-browser-4.3.5.tgz)

# The page as the host embeds it (the origin target rebuilds dist/ and embeds it), then the variant.
cmake --build "$build" --target tavelo-origin embed_web >/dev/null   # takes the web lock itself while it rebuilds dist/
flock /tmp/tavelo-web.lock env TAILWIND_BROWSER_JS="$tmp/package/dist/index.global.js" BENCH_OUT_DIR="$tmp/dist-runtime" \
  node_modules/.bin/vite build --logLevel warn --config bench/web/vite.runtime.config.js

# The variant served by the same serving code: its own embedded table linked into the origin server.
"$build/bin/embed_web" "$tmp/dist-runtime" "$tmp/runtime_files.cpp" builtin_embedded_file_table >/dev/null
g++ -std=c++20 -O2 -I host host/app/origin_main.cpp "$tmp/runtime_files.cpp" "$build/host/libtavelo_embed.a" \
  $(pkg-config --libs libbrotlidec libbrotlienc) -pthread -o "$tmp/tavelo-origin-runtime"

flock /tmp/tavelo-web.lock node bench/web/measure.mjs --rondas "$rondas" \
  --origen "$build/bin/tavelo-origin" --origen-runtime "$tmp/tavelo-origin-runtime" \
  --dist "$raiz/dist" --dist-runtime "$tmp/dist-runtime"
