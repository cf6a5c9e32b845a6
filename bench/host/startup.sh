#!/usr/bin/env bash
# Start-up time of the real program under Xvfb + openbox with software rendering: from
# process start to the window shown, and to the page painted in it; median of 10 runs.
#   bench/host/startup.sh [runs]      (build first: cmake --build <build> --target tavelo startup_probe)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TAVELO_BUILD_DIR:-$root/build}
runs=${1:-10}
# The program binds the origin's fixed port: hold the shared lock.
if [ -z "${TAVELO_BENCH_LOCKED:-}" ]; then
  TAVELO_BENCH_LOCKED=1 exec "$root/tools/with_web_lock.sh" "$0" "$@"
fi
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
openbox >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config LIBGL_ALWAYS_SOFTWARE=1

# One unmeasured start creates the web view's storage folder, as any later start finds it.
"$build/bin/startup_probe" "$build/bin/tavelo" >/dev/null
for i in $(seq "$runs"); do
  "$build/bin/startup_probe" "$build/bin/tavelo" | tee -a "$work/times"
done
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
echo "window shown: median $(awk '{print $1}' "$work/times" | median) ms over $runs runs"
echo "page painted: median $(awk '{print $2}' "$work/times" | median) ms over $runs runs"
echo "exit codes: $(awk '{print $3}' "$work/times" | sort | uniq -c | xargs)"
