#!/usr/bin/env bash
# The test command's stages: a stage that needs a port in use says so before it starts, and each
# stage's log, as its runner writes it, is read into "passed failed skipped", with skipped and
# todo tests never counted as passed. In a network namespace of its own where one can be had.
set -uo pipefail
if [ -z "${IN_OWN_NET:-}" ] && unshare -rn true 2>/dev/null; then
  exec env IN_OWN_NET=1 unshare -rn sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/test_lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
expect() {  # expect <description> <wanted> <got>
  if [ "$2" = "$3" ]; then echo "ok - $1"; else echo "not ok - $1: wanted '$2', got '$3'"; failed=1; fi
}

cat >"$work/ctest.log" <<'LOG'
221/223 Test #45: scripts_fresh_node ...............***Skipped   0.31 sec
223/223 Test #12: Hardening.Something ..............   Passed    2.01 sec

99% tests passed, 1 tests failed out of 223

Label Time Summary:
network    =   0.31 sec*proc (1 test)

The following tests did not run:
	 45 - scripts_fresh_node (Skipped)
	 46 - scripts_other (Skipped)

The following tests FAILED:
	 12 - Hardening.Broken (Failed)
LOG
expect "ctest: skipped tests apart from the passed" "220 1 2" "$(counts_ctest "$work/ctest.log")"
printf '100%% tests passed, 0 tests failed out of 1\n' >"$work/ctest-one.log"
expect "ctest: one test, none skipped" "1 0 0" "$(counts_ctest "$work/ctest-one.log")"

printf '{"numPassedTests":458,"numFailedTests":0,"numPendingTests":2,"numTodoTests":1,"success":true}' >"$work/vitest.json"
expect "vitest: skipped and todo apart" "458 0 3" "$(counts_vitest "$work/vitest.json")"
printf '{"numPassedTests":3,"numFailedTests":0,"numPendingTests":0,"numTodoTests":0,"success":false}' >"$work/vitest-bad.json"
expect "vitest: a run that failed outside any test counts one failure" "3 1 0" "$(counts_vitest "$work/vitest-bad.json")"

cat >"$work/e2e.log" <<'LOG'
ℹ tests 116
ℹ suites 20
ℹ pass 112
ℹ fail 1
ℹ cancelled 0
ℹ skipped 2
ℹ todo 1
ℹ duration_ms 1000.5
LOG
expect "node:test: skipped and todo apart" "112 1 3" "$(counts_node_test "$work/e2e.log")"

printf 'ok - a\n36 passed, 0 failed\n' >"$work/desktop.log"
expect "plain line without skipped" "36 0 0" "$(counts_plain "$work/desktop.log")"
printf '35 passed, 1 failed, 4 skipped\n' >"$work/desktop2.log"
expect "plain line with skipped" "35 1 4" "$(counts_plain "$work/desktop2.log")"

: >"$work/empty.log"
for f in counts_ctest counts_node_test counts_plain counts_vitest; do
  expect "$f: no summary gives nothing" "" "$("$f" "$work/empty.log" 2>/dev/null)"
done
# The fixed ports: free, then one held by another program.
if [ -n "${IN_OWN_NET:-}" ]; then
  expect "free ports: the stage starts, silently" "1:" "$(ports_taken browser >"$work/free.out"; echo "$?:$(cat "$work/free.out")")"
  python3 -c 'import socket,time,sys; s=socket.socket(); s.bind(("127.0.0.1",8787)); s.listen(); print(flush=True); time.sleep(60)' >"$work/held" &
  holder=$!
  for _ in $(seq 100); do [ -s "$work/held" ] && break; sleep 0.1; done
  out=$(ports_taken browser); code=$?
  kill "$holder" 2>/dev/null
  expect "a port in use: the stage does not start" 0 "$code"
  expect "and it says which port and why" yes \
    "$(grep -q '127.0.0.1:8787' <<<"$out" && grep -q 'scripts/run.sh' <<<"$out" && echo yes)"
else
  echo "ok - # SKIP the port check needs a network namespace of its own"
fi
exit "$failed"
