# For scripts/test.sh: what a stage needs before it starts, and what each stage's log says it
# ran, as "passed failed skipped" on one line (nothing when the log holds no summary). A test that
# did not run (skipped, todo) is never counted as passed. tests/scripts/test_lib_test.sh tries it.

# The browser flows and the desktop window start their servers on the fixed ports 8787 (the back
# end) and 18470 (the page's origin), which the program itself uses too.
ports_taken() {  # ports_taken <stage>: says so, and succeeds, when a fixed port is in use
  local port taken=""
  for port in 8787 18470; do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then taken+=" 127.0.0.1:$port"; fi
  done
  [ -n "$taken" ] || return 1
  echo "== $1 not run: something already listens on$taken, a port the tests' servers need."
  echo "   Is Tavelo or its back end running (./scripts/run.sh uses the same ports)? Close it and run the tests again."
}


counts_ctest() {  # counts_ctest <ctest log>
  local line t f s
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -1)
  [ -n "$line" ] || return 0
  f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  t=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  # ctest counts a test that exits with its SKIP_RETURN_CODE among the passed, and lists it
  # under "The following tests did not run" as "(Skipped)".
  s=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$1")
  echo "$((t - f - s)) $f $s"
}

counts_vitest() {  # counts_vitest <vitest JSON report>
  [ -f "$1" ] || return 0
  node -e 'let r; try { r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")); } catch { r = {}; }
    if (typeof r.numPassedTests === "number")
      console.log(r.numPassedTests, r.numFailedTests + (r.success || r.numFailedTests ? 0 : 1),
        r.numPendingTests + r.numTodoTests);' "$1"
}

counts_node_test() {  # counts_node_test <node --test log, spec reporter>
  # The closing summary: "ℹ pass N", "ℹ fail N", "ℹ skipped N", "ℹ todo N".
  local p f s todo
  last() { grep -E "^ℹ $1 [0-9]+" "$2" | tail -1 | awk '{print $3}'; }
  p=$(last pass "$1")
  [ -n "$p" ] || return 0
  f=$(last fail "$1"); s=$(last skipped "$1"); todo=$(last todo "$1")
  echo "$p ${f:-0} $((${s:-0} + ${todo:-0}))"
}

counts_plain() {  # counts_plain <log ending in "N passed, N failed[, N skipped]">
  local line
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed(, [0-9]+ skipped)?$' "$1" | tail -1)
  [ -n "$line" ] || return 0
  awk -F'[ ,]+' '{print $1, $3, ($5 == "" ? 0 : $5)}' <<<"$line"
}
