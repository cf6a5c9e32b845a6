#!/usr/bin/env bash
# Start-up time of the real program under Xvfb + openbox with software rendering: from
# process start to the window shown, and to the page painted in it; median of 10 runs, for
# GL compositing on (WebKit's default, forced with TAVELO_GL_COMPOSITING=on) and as the host
# chooses by itself (off here: the display renders in software), runs of the two interleaved.
#   bench/host/startup.sh [runs]      (build first: cmake --build <build> --target tavelo startup_probe)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TAVELO_BUILD_DIR:-$root/build}
runs=${1:-10}
source "$root/tests/desktop/x_session.sh" "$0" "$@"

# One unmeasured start creates the web view's storage folder, as any later start finds it.
"$build/bin/startup_probe" "$build/bin/tavelo" >/dev/null
for i in $(seq "$runs"); do
  TAVELO_GL_COMPOSITING=on "$build/bin/startup_probe" "$build/bin/tavelo" | tee -a "$work/times-on"
  "$build/bin/startup_probe" "$build/bin/tavelo" | tee -a "$work/times-auto"
done
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
for mode in on auto; do
  label=$([ "$mode" = on ] && echo "compositing on (WebKit's default)" || echo "as the host chooses (software GL: compositing off)")
  echo "$label:"
  echo "  window shown: median $(awk '{print $1}' "$work/times-$mode" | median) ms over $runs runs"
  echo "  page painted: median $(awk '{print $2}' "$work/times-$mode" | median) ms over $runs runs"
  # The program's exit code once the probe closed its window, each with how many runs gave it.
  echo "  exit code after closing the window: $(awk '{print $3}' "$work/times-$mode" | sort -n | uniq -c |
    awk -v runs="$runs" '{printf "%s%s in %d of %d runs", (NR > 1 ? ", " : ""), $2, $1, runs}') (0 is a clean exit)"
done
