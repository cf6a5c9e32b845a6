#!/usr/bin/env bash
# scripts/deps.sh with a Node.js older than the page's tools need first on PATH: it stops at
# once, saying which version is needed and where to get it, before apt-get or npm runs; a
# version that fits goes on. apt-get, sudo and npm are stand-ins here that only note a call.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in apt-get apt-cache sudo npm; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
done
failed=0
check() {  # check <description> <command…>
  if "${@:2}"; then echo "ok - $1"; else echo "not ok - $1"; failed=1; fi
}

#        node --version   stops?
while read -r version stops; do
  printf '#!/bin/sh\necho %s\n' "$version" >"$work/bin/node"
  chmod +x "$work/bin/"*
  rm -f "$work/calls"
  PATH="$work/bin:$PATH" timeout 60 "$root/scripts/deps.sh" >"$work/out" 2>&1; code=$?
  if [ "$stops" = yes ]; then
    check "node $version: stops with a non-zero exit (got $code)" test "$code" -ne 0 -a "$code" -ne 124
    check "node $version: says which version is needed" \
      grep -q "needs Node.js 20.19 or later.*found node $version" "$work/out"
    check "node $version: says where to get it" grep -q "https://nodejs.org/en/download" "$work/out"
    check "node $version: runs neither apt-get nor npm" test ! -e "$work/calls"
  else
    check "node $version: goes on" bash -c '! grep -q "needs Node.js" "$0"' "$work/out"
  fi
done <<'TABLE'
v18.19.0 yes
v20.18.1 yes
v21.7.3  yes
v22.12.0 yes
v20.19.0 no
v22.13.0 no
v24.1.0  no
TABLE
[ "$failed" -eq 0 ] || cat "$work/out"
exit "$failed"
