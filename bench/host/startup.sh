#!/usr/bin/env bash
# Start-up time of the real program under Xvfb + openbox with software rendering: from
# process start to the window shown, and to the page painted in it; median of 10 runs.
#   bench/host/startup.sh [runs]      (build first: cmake --build <build> --target tavelo startup_probe)
# Prefix WEBKIT_DISABLE_COMPOSITING_MODE=1 to see the share of GL compositing under llvmpipe.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TAVELO_BUILD_DIR:-$root/build}
runs=${1:-10}
source "$root/tests/desktop/x_session.sh" "$0" "$@"

# One unmeasured start creates the web view's storage folder, as any later start finds it.
"$build/bin/startup_probe" "$build/bin/tavelo" >/dev/null
for i in $(seq "$runs"); do
  "$build/bin/startup_probe" "$build/bin/tavelo" | tee -a "$work/times"
done
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
echo "window shown: median $(awk '{print $1}' "$work/times" | median) ms over $runs runs"
echo "page painted: median $(awk '{print $2}' "$work/times" | median) ms over $runs runs"
echo "exit codes: $(awk '{print $3}' "$work/times" | sort | uniq -c | xargs)"
