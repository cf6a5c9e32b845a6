#!/usr/bin/env bash
# Runs every test: C++ (ctest), the page's lint (ESLint), web units (Vitest), browser flows
# (Playwright + Chromium) and the desktop window under Xvfb; ends with one line "N passed, N failed".
# The browser flows and the desktop window bind the fixed ports 8787 and 18470: the lock keeps
# two runs on one machine from meeting there.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
logs="$root/build/test-logs"
# Logs are read as text: no colour codes from any stage (Node warns when both are set).
unset FORCE_COLOR
export NO_COLOR=1

scripts/deps.sh || { echo "0 passed, 1 failed"; exit 1; }
# The page's tools, the browser flows and the scripts' tests run on the Node.js deps.sh settled on.
. scripts/node.sh
use_fitting_node
if ! scripts/build.sh; then
  echo "build failed"
  echo "0 passed, 1 failed"
  exit 1
fi
mkdir -p "$logs"

passed=0; failed=0
count() { passed=$((passed + $1)); failed=$((failed + $2)); echo "== $3: $1 passed, $2 failed"; }

# C++ tests.
ctest --test-dir build --output-on-failure -j"$(nproc)" 2>&1 | tee "$logs/ctest.log"
line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/ctest.log" | tail -1)
if [ -n "$line" ]; then
  f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  t=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  count $((t - f)) "$f" "C++"
elif ! grep -q 'No tests were found' "$logs/ctest.log"; then
  count 0 1 "C++ (no summary)"
fi

# The page's lint (web/eslint.config.js): one check, failed by any error.
if npm run --silent lint 2>&1 | tee "$logs/eslint.log"; then count 1 0 "lint"; else count 0 1 "lint"; fi

# Web unit tests.
if ls web/test/*.test.js >/dev/null 2>&1; then
  npx vitest run --config web/vitest.config.js --reporter=default --reporter=json \
    --outputFile.json="$logs/vitest.json" 2>&1 | tee "$logs/vitest.log"
  if [ -f "$logs/vitest.json" ]; then
    read -r p f < <(node -e 'const r=require(process.argv[1]);console.log(r.numPassedTests, r.numFailedTests + (r.success||r.numFailedTests?0:1))' "$logs/vitest.json")
    count "$p" "$f" "web units"
  else
    count 0 1 "web units (no report)"
  fi
fi

# Browser flows: package.json's test:e2e, which names every file (e2e/*.test.js) for Node 20
# (which also searched a folder it was given) and 22 (which takes a folder for a file) alike.
if ls e2e/*.test.js >/dev/null 2>&1; then
  flock /tmp/tavelo-web.lock npm run --silent test:e2e 2>&1 | tee "$logs/e2e.log"
  p=$(grep -E '^ℹ pass [0-9]+' "$logs/e2e.log" | tail -1 | awk '{print $3}')
  f=$(grep -E '^ℹ fail [0-9]+' "$logs/e2e.log" | tail -1 | awk '{print $3}')
  if [ -n "$p" ]; then count "$p" "${f:-0}" "browser"; else count 0 1 "browser (no summary)"; fi
fi

# The desktop window.
if [ -x tests/desktop/run.sh ]; then
  flock /tmp/tavelo-web.lock tests/desktop/run.sh 2>&1 | tee "$logs/desktop.log"
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$logs/desktop.log" | tail -1)
  if [ -n "$line" ]; then
    count "$(awk '{print $1}' <<<"$line")" "$(awk '{print $3}' <<<"$line")" "desktop"
  else
    count 0 1 "desktop (no summary)"
  fi
fi

echo "== logs in ${logs#"$root"/}/, the desktop window's screenshots in ${logs#"$root"/}/desktop/"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
