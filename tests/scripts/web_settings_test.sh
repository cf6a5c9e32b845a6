#!/usr/bin/env bash
# The page's build settings reach the programs: in a fresh clone, a changed setting rebuilds and
# embeds the page again, a page built by hand (`npm run build`) is the one embedded next, and a
# build with nothing changed builds no page.
#   tests/scripts/web_settings_test.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
check() {  # check <description> <command…>
  if "${@:2}"; then echo "ok - $1"; else echo "not ok - $1"; failed=1; fi
}

# A fresh clone of this checkout, with what is not committed yet, and the page's packages.
git clone --quiet "$root" "$work/tavelo"
(cd "$root" && { git diff -z --name-only HEAD; git ls-files -z --others --exclude-standard; } |
  xargs -0 -r cp --parents -t "$work/tavelo" 2>/dev/null)
ln -s "$root/node_modules" "$work/tavelo/node_modules"
cd "$work/tavelo" || exit 1
table=build/host/generated/embedded_web_files.cpp

build() {  # build <log> [VAR=value…]: the page's build step, as scripts/build.sh runs it
  local log=$1; shift
  env "$@" scripts/build.sh web >"$work/$log.log" 2>&1 || { tail -n 30 "$work/$log.log"; return 1; }
}
# The table's files are dist/'s files, by name and size.
embeds_dist() {
  [ -s "$table" ] && [ -d dist ] && diff <(grep -oE '^ +\{"/[^"]*", stream_[0-9]+, [0-9]+\}' "$table" | sed -E 's/^ +\{"([^"]*)", stream_[0-9]+, ([0-9]+)\}/\1 \2/' | sort) \
    <(cd dist && find . -type f -printf '/%P %s\n' | sort)
}
calls() { grep -q "127.0.0.1:$1/api" dist/assets/index-*.js; }

check "a first build builds the page" build first
check "it calls the default address" calls 8787
check "the table holds what dist/ holds" embeds_dist

check "a build with another TAVELO_API_URL succeeds" build changed TAVELO_API_URL=http://127.0.0.1:9999/api
check "it built the page again" grep -q "Building the web application" "$work/changed.log"
check "the page calls the new address" calls 9999
check "the table holds the new page" embeds_dist

env TAVELO_API_URL=http://127.0.0.1:7777/api npm run build >"$work/by-hand.log" 2>&1
check "a page built by hand calls its own address" calls 7777
check "the next build succeeds" build after-hand TAVELO_API_URL=http://127.0.0.1:9999/api
check "it embeds the page built by hand" embeds_dist
check "it did not build the page again" bash -c '! grep -q "Building the web application" "$0"' "$work/after-hand.log"

check "a build with nothing changed succeeds" build same TAVELO_API_URL=http://127.0.0.1:9999/api
check "it neither builds nor embeds the page" \
  bash -c '! grep -qE "Building the web application|Embedding dist" "$0"' "$work/same.log"
exit "$failed"
