# Sourced by the desktop test and the start-up benchmark: holds the shared lock (the program
# binds the origin's fixed port), then starts a throwaway X display with openbox and points
# the user folders at a temporary place. Sets $work and $pids; everything ends on exit.
#   source tests/desktop/x_session.sh "$0" "$@"     (re-executes the caller under the lock)

if [ -z "${TAVELO_X_SESSION_LOCKED:-}" ]; then
  TAVELO_X_SESSION_LOCKED=1 exec "$(dirname "${BASH_SOURCE[0]}")/../../tools/with_web_lock.sh" "$@"
fi
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
exec 3>&-
export DISPLAY=":$(head -1 "$work/display")"
openbox >/dev/null 2>&1 &
pids+=($!)
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config HOME=$work/home
mkdir -p "$HOME"
export LIBGL_ALWAYS_SOFTWARE=1
for _ in $(seq 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
