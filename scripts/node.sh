#!/usr/bin/env bash
# The Node.js the page's tools run on. They (Vite, ESLint) need Node.js 20 from 20.19, 22 from
# 22.13, or 23 and later (21 does not fit): keep node_fits in step with "engines" in package.json. When the node on PATH is
# older (Debian 12's own is 18), scripts/deps.sh brings the one pinned in scripts/node/ from the
# npm registry into build/node/, and the scripts put it first on PATH; a node that fits is used
# as it is.
#   . scripts/node.sh; use_fitting_node      (deps.sh, build.sh, test.sh)
#   scripts/node.sh <command…>               (the CMake step that builds the page)
brought_node_bin="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/node/bin"

node_fits() {  # node_fits <version>, as "v20.19.0" or Debian's "18.19.0+dfsg-6~deb12u2"
  local v=${1#v} major minor
  major=${v%%.*}; v=${v#*.}; minor=${v%%[!0-9]*}
  [[ $major =~ ^[0-9]+$ && $minor =~ ^[0-9]+$ ]] || return 1
  (( (major == 20 && minor >= 19) || (major == 22 && minor >= 13) || major >= 23 ))
}

# Puts the brought Node.js (and its npm) first on PATH, unless the node found already fits.
use_fitting_node() {
  node_fits "$(node --version 2>/dev/null)" && return 0
  [ -x "$brought_node_bin/node" ] || return 0
  PATH="$brought_node_bin:$PATH"
  export PATH
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -euo pipefail
  use_fitting_node
  exec "$@"
fi
