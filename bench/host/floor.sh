#!/usr/bin/env bash
# The desktop start-up against its floor: process start to the login painted in the host's
# window, against process start to a plain page painted by webkit_floor (the smallest WebKitGTK
# program: a window and a web view), under Xvfb + openbox with software rendering, the host
# compositing as it chooses by itself; runs interleaved, the order flipped every round. Prints
# the medians and their ratio. Rerunnable.
#   bench/host/floor.sh [rounds]        (build dir: TAVELO_BUILD_DIR, default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TAVELO_BUILD_DIR:-$root/build}
rounds=${1:-15}
if [ -z "${TAVELO_X_SESSION_LOCKED:-}" ]; then
  # The host target rebuilds and embeds dist/ when the page changed, taking the web lock itself.
  cmake --build "$build" --target tavelo startup_probe webkit_floor >/dev/null
fi
source "$root/tests/desktop/x_session.sh" "$0" "$@"

probe() { "$build/bin/startup_probe" "$@"; }
# One unmeasured start of each creates its web view's storage, as any later start finds it.
probe "$build/bin/tavelo" >/dev/null
probe "$build/bin/webkit_floor" "Tavelo floor" >/dev/null
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
for i in $(seq "$rounds"); do
  if [ $((i % 2)) -eq 1 ]; then
    probe "$build/bin/tavelo" >>"$work/host"
    probe "$build/bin/webkit_floor" "Tavelo floor" >>"$work/floor"
  else
    probe "$build/bin/webkit_floor" "Tavelo floor" >>"$work/floor"
    probe "$build/bin/tavelo" >>"$work/host"
  fi
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
host=$(awk '{print $2}' "$work/host" | median)
floor=$(awk '{print $2}' "$work/floor" | median)
echo "process start to page painted, median of $rounds interleaved runs (ms):"
echo "  host, login painted:        $host   (window shown $(awk '{print $1}' "$work/host" | median); exit codes: $(awk '{print $3}' "$work/host" | sort | uniq -c | xargs))"
echo "  webkit_floor, page painted: $floor   (window shown $(awk '{print $1}' "$work/floor" | median); exit codes: $(awk '{print $3}' "$work/floor" | sort | uniq -c | xargs))"
echo "  host / floor: $(awk -v h="$host" -v f="$floor" 'BEGIN {printf "%.2fx", h / f}')"
