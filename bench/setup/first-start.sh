#!/usr/bin/env bash
# What a first ./scripts/run.sh costs once the Debian packages are in: a fresh clone of a commit,
# `npm ci`, then the build of what running needs (as scripts/run.sh builds it), then what the test
# command builds on top (the tests and benchmarks). Prints the seconds and the compiled objects of
# each step (wall and CPU seconds), and the 1-minute load average before and after (a loaded
# machine takes longer).
#   bench/setup/first-start.sh [commit]      (default HEAD; the clone goes to a temporary folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
commit=$(git -C "$root" rev-parse "${1:-HEAD}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone --quiet --no-checkout "$root" "$work/tavelo"
git -C "$work/tavelo" checkout --quiet "$commit"
cd "$work/tavelo"

load() { cut -d' ' -f1 /proc/loadavg; }
step() {  # step <label> <command…>: times the command, counts the objects it compiled
  local label=$1 times real user sys; shift
  TIMEFORMAT='%R %U %S'
  if ! times=$( { time "$@" >"$work/step.log" 2>&1; } 2>&1 ); then cat "$work/step.log"; exit 1; fi
  read -r real user sys <<<"$times"
  # CPU seconds over the cores: roughly what the step takes on an idle machine.
  printf '%-30s %5.0f s, %5.0f CPU s, %3d objects\n' "$label" "$real" \
    "$(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}')" \
    "$(grep -c 'Building C\(XX\)\? object' "$work/step.log" || true)"
}
echo "commit ${commit:0:12} on $(nproc) cores, load average $(load) at start"
step "npm ci" npm ci --no-audit --no-fund
step "run command's build" scripts/build.sh tavelo tavelo-server
step "test command's build on top" scripts/build.sh
echo "load average $(load) at end"
