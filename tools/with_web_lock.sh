#!/usr/bin/env bash
# Runs a command holding /tmp/tavelo-web.lock, the lock that keeps web builds (which rewrite
# dist/) and users of the local origin's port from colliding. When a caller up the process
# tree already holds it (say `flock /tmp/tavelo-web.lock cmake --build …`), taking it again
# would wait forever on ourselves, so the command then runs directly.
set -euo pipefail
lock=/tmp/tavelo-web.lock
pid=$PPID
while [ "$pid" -gt 1 ]; do
  for fd in /proc/"$pid"/fd/*; do
    if [ "$(readlink "$fd" 2>/dev/null)" = "$lock" ]; then exec "$@"; fi
  done
  pid=$(awk '{print $4}' /proc/"$pid"/stat 2>/dev/null || echo 1)
done
exec flock "$lock" "$@"
