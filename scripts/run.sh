#!/usr/bin/env bash
# Installs what is missing, builds what running needs (the tests and benchmarks are the test
# command's), starts the reference back end with the demo community and opens the desktop
# window; closing the window (or Ctrl-C) stops both.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh tavelo tavelo-server
exec scripts/start.sh
