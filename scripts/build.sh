#!/usr/bin/env bash
# Builds the named targets and what they need (the web application first when the host is
# among them, since the host embeds it); with no target, everything: host, back end, tools,
# tests and benchmarks.
#   scripts/build.sh [target…]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/node.sh
use_fitting_node
cmake -S . -B build -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build -j"$(nproc)" "${targets[@]}"
