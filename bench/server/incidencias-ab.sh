#!/usr/bin/env bash
# GET /api/incidencias of this build against an earlier release's, on identical data:
# the earlier server writes the data (the demo plus 2,000 incidents, one in ten with a
# photo), the folder is copied and this build opens the copy (upgrading it). Both run
# side by side and wrk measures them in turn, ABBA, so the machine's load falls on both
# alike; the last line is the ratio of this build's requests per second (and of its CPU time
# per request) to the earlier one's.
# Build the earlier release apart, only its server:
#   git worktree add ../tavelo-prev <commit> && cd ../tavelo-prev &&
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build --target tavelo-server
# Usage: bench/server/incidencias-ab.sh PREVIOUS_SERVER [THIS_SERVER] [rounds] [seconds] [incidents]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prev=${1:?usage: $0 PREVIOUS_SERVER [THIS_SERVER] [rounds] [seconds] [incidents]}
this=${2:-$here/../../build/bin/tavelo-server}
rounds=${3:-4}
secs=${4:-5}
count=${5:-2000}
source "$here/lib.sh"

bench_start_server "$prev"
prev_pid=$bench_pid prev_data=$bench_data
token=$(bench_token vecino1@demo.test)
created=$(bench_report_incidents "$count" "$token")
kill "$prev_pid"
wait "$prev_pid" 2>/dev/null || true

this_data=$(mktemp -d /tmp/tavelo-bench-XXXXXX)
bench_folders+=("$this_data")
cp -a "$prev_data/." "$this_data/"
bench_launch "$this" "$this_data"
this_base=$base this_pid=$bench_pid
this_token=$(bench_token vecino1@demo.test)
bench_launch "$prev" "$prev_data"
prev_base=$base prev_pid=$bench_pid
prev_token=$(bench_token vecino1@demo.test)

# The same reply from both, once each server's own address is taken out of the photo links.
reply() { curl -s -H "Authorization: Bearer $2" "$1/api/incidencias" | sed "s#$1##g"; }
if cmp -s <(reply "$prev_base" "$prev_token") <(reply "$this_base" "$this_token"); then same=yes; else same=NO; fi
echo "$created incidents; identical replies: $same; $(reply "$this_base" "$this_token" | wc -c) bytes per reply"
echo "previous: $prev"
echo "this:     $this"

# On a busy machine requests per second swing with the neighbours' load; the server's own CPU
# time per request (user + system, from /proc) swings less and is printed beside it.
tick_ms=$((1000 / $(getconf CLK_TCK)))
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rps() {  # rps BASE TOKEN SECONDS PID → "req/s cpu-ms-per-request"
  local before out after
  before=$(cpu_ticks "$4")
  out=$(wrk -t4 -c50 -d"$3s" -H "Authorization: Bearer $2" "$1/api/incidencias")
  after=$(cpu_ticks "$4")
  awk -v used=$(((after - before) * tick_ms)) '/requests in/ {n = $1} /^Requests\/sec/ {r = $2}
    END {printf "%s %.2f\n", r, n ? used / n : 0}' <<<"$out"
}
# Warm-up: each worker thread opens its database connection on first use.
rps "$prev_base" "$prev_token" 2 "$prev_pid" >/dev/null
rps "$this_base" "$this_token" 2 "$this_pid" >/dev/null

results=()
for r in $(seq "$rounds"); do
  if ((r % 2)); then
    a=$(rps "$prev_base" "$prev_token" "$secs" "$prev_pid"); b=$(rps "$this_base" "$this_token" "$secs" "$this_pid")
  else
    b=$(rps "$this_base" "$this_token" "$secs" "$this_pid"); a=$(rps "$prev_base" "$prev_token" "$secs" "$prev_pid")
  fi
  results+=("$a $b")
  printf 'round %d: previous %s req/s %s ms CPU/request   this %s req/s %s ms CPU/request   load %s\n' \
    "$r" $a $b "$(cut -d' ' -f1 /proc/loadavg)"
done
printf '%s\n' "${results[@]}" | awk -v l="$(cut -d' ' -f1-3 /proc/loadavg)" '
  {ra += $1; ca += $2; rb += $3; cb += $4; n++}
  END {
    printf "mean: previous %.0f req/s %.2f ms CPU/request, this %.0f req/s %.2f ms CPU/request\n", ra / n, ca / n, rb / n, cb / n
    printf "ratio this/previous: %.3f req/s, %.3f CPU per request (load average %s)\n", rb / ra, cb / ca, l
  }'
