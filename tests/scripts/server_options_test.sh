#!/usr/bin/env bash
# tavelo-server started by hand: TAVELO_DATA chooses the data folder as it does through the
# scripts, --data still wins over it, and a folder it cannot use prints that error alone
# (no usage line, as no option was mistyped) and exits 1; a mistyped option keeps the usage.
#   tests/scripts/server_options_test.sh <tavelo-server>
set -uo pipefail
server=$(realpath "$1")
work=$(mktemp -d)
pid=""
cleanup() { [ -z "$pid" ] || { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }; rm -rf "$work"; }
trap cleanup EXIT
failed=0
check() {  # check <description> <command…>
  if "${@:2}"; then echo "ok - $1"; else echo "not ok - $1"; failed=1; fi
}
# The request log line names the data folder the server took; stop it once it listens.
data_folder_of() {  # data_folder_of <env…> -- <options…>
  local envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  : >"$work/out"
  env "${envs[@]}" "$server" --listen 127.0.0.1:0 "$@" >"$work/out" 2>&1 &
  pid=$!
  for _ in $(seq 600); do grep -q "listening on" "$work/out" && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=""
  sed -n 's|^tavelo-server: request log in \(.*\)/requests.log$|\1|p' "$work/out"
}

got=$(data_folder_of TAVELO_DATA="$work/elegida" XDG_DATA_HOME="$work/xdg" --)
check "TAVELO_DATA chooses the folder (got '$got')" test "$got" = "$work/elegida"
got=$(data_folder_of TAVELO_DATA="$work/elegida" -- --data "$work/opcion")
check "--data wins over TAVELO_DATA (got '$got')" test "$got" = "$work/opcion"
got=$(data_folder_of TAVELO_DATA= XDG_DATA_HOME="$work/xdg" --)
check "an empty TAVELO_DATA leaves the per-user folder (got '$got')" test "$got" = "$work/xdg/tavelo-server"

touch "$work/archivo"
TAVELO_DATA="$work/archivo/datos" "$server" --listen 127.0.0.1:0 >"$work/out" 2>"$work/err"; code=$?
check "an unusable data folder exits 1 (got $code)" test "$code" -eq 1
check "an unusable data folder prints its error alone" \
  test "$(cat "$work/err")" = "tavelo-server: cannot create folder $work/archivo/datos"
"$server" --no-such-option >"$work/out" 2>"$work/err"; code=$?
check "a mistyped option exits 2 with the usage (got $code)" \
  bash -c '[ "$1" -eq 2 ] && grep -q "^usage: tavelo-server" "$2"' _ "$code" "$work/err"
exit "$failed"
