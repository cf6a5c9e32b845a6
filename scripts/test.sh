#!/usr/bin/env bash
# Runs every test: C++ (ctest), the page's lint (ESLint), web units (Vitest), browser flows
# (Playwright + Chromium) and the desktop window under Xvfb; ends with one line
# "N passed, N failed, N skipped": a test that did not run is never counted as passed.
# The browser flows and the desktop window bind the fixed ports 8787 (the back end) and 18470
# (the page's origin): the lock keeps two test runs on one machine from meeting there, and a
# running program (./scripts/run.sh holds the same ports) fails those stages with a plain reason.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
logs="$root/build/test-logs"
# Logs are read as text: no colour codes from any stage (Node warns when both are set).
unset FORCE_COLOR
export NO_COLOR=1

scripts/deps.sh || { echo "0 passed, 1 failed, 0 skipped"; exit 1; }
# The page's tools, the browser flows and the scripts' tests run on the Node.js deps.sh settled on.
. scripts/node.sh
use_fitting_node
if ! scripts/build.sh; then
  echo "build failed"
  echo "0 passed, 1 failed, 0 skipped"
  exit 1
fi
mkdir -p "$logs"

. scripts/test_lib.sh
passed=0; failed=0; skipped=0
count() {  # count <stage> <"passed failed skipped", or empty when its log had no summary>
  local p f s
  if [ -z "$2" ]; then p=0; f=1; s=0; set -- "$1 (no summary)"; else read -r p f s <<<"$2"; fi
  passed=$((passed + p)); failed=$((failed + f)); skipped=$((skipped + s))
  echo "== $1: $p passed, $f failed, $s skipped"
}

# C++ tests.
ctest --test-dir build --output-on-failure -j"$(nproc)" 2>&1 | tee "$logs/ctest.log"
if ! grep -q 'No tests were found' "$logs/ctest.log"; then count "C++" "$(counts_ctest "$logs/ctest.log")"; fi

# The page's lint (web/eslint.config.js): one check, failed by any error.
if npm run --silent lint 2>&1 | tee "$logs/eslint.log"; then count lint "1 0 0"; else count lint "0 1 0"; fi

# Web unit tests.
if ls web/test/*.test.js >/dev/null 2>&1; then
  npx vitest run --config web/vitest.config.js --reporter=default --reporter=json \
    --outputFile.json="$logs/vitest.json" 2>&1 | tee "$logs/vitest.log"
  count "web units" "$(counts_vitest "$logs/vitest.json")"
fi

# Browser flows: package.json's test:e2e, which names every file (e2e/*.test.js) for Node 20
# (which also searched a folder it was given) and 22 (which takes a folder for a file) alike.
# Both stages run holding the lock, once nothing else listens on the fixed ports.
exec {web_lock}>/tmp/tavelo-web.lock
flock "$web_lock"
if ls e2e/*.test.js >/dev/null 2>&1; then
  if ports_taken browser; then count browser "0 1 0"; else
    npm run --silent test:e2e 2>&1 | tee "$logs/e2e.log"
    count browser "$(counts_node_test "$logs/e2e.log")"
  fi
fi

# The desktop window.
if [ -x tests/desktop/run.sh ]; then
  if ports_taken desktop; then count desktop "0 1 0"; else
    tests/desktop/run.sh 2>&1 | tee "$logs/desktop.log"
    count desktop "$(counts_plain "$logs/desktop.log")"
  fi
fi
flock -u "$web_lock"

echo "== logs in ${logs#"$root"/}/, the desktop window's screenshots in ${logs#"$root"/}/desktop/"
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
