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
variante="$build/bench/web/dist-variant"
rm -rf "$variante"
flock /tmp/tavelo-web.lock env TAILWIND_BROWSER_JS="$tmp/package/dist/index.global.js" BENCH_OUT_DIR="$variante" \
  node_modules/.bin/vite build --logLevel warn --config bench/web/vite.runtime.config.js

# The variant served by the same serving code: the build's origin target with the variant's table.
cmake --build "$build" --target tavelo-origin-variant >/dev/null

flock /tmp/tavelo-web.lock node bench/web/measure.mjs --rondas "$rondas" \
  --origen "$build/bin/tavelo-origin" --origen-runtime "$build/bin/tavelo-origin-variant" \
  --dist "$raiz/dist" --dist-runtime "$variante"
