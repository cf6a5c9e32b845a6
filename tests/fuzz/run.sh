#!/usr/bin/env bash
# Fuzzes checked_image() (JPEG, PNG, WEBP) with libFuzzer under AddressSanitizer, seeded with the
# project's images. Needs clang and its runtime (clang, libclang-rt-14-dev); not part of ctest.
# Files that crash it land in build/fuzz/crashes/: add them to
# tests/server/fixtures/imagenes/hostiles/, which tests/server/imagenes_test.cpp runs as a table.
#   tests/fuzz/run.sh [seconds=600] [jobs=2]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-600}
jobs=${2:-2}
out="$root/build/fuzz"
mkdir -p "$out/corpus" "$out/seeds" "$out/crashes"
cxx=${CXX_FUZZ:-clang++}
command -v "$cxx" >/dev/null || { echo "run.sh: $cxx is not installed (apt-get install clang libclang-rt-14-dev)" >&2; exit 1; }

bin="$out/checked_image_fuzz"
sources=("$root/tests/fuzz/checked_image_fuzz.cpp" "$root/server/http/image_check.cpp" "$root/server/http/memory_budget.cpp")
if [ ! -x "$bin" ] || [ -n "$(find "${sources[@]}" "$root/server/http/image_check.hpp" -newer "$bin")" ]; then
  # shellcheck disable=SC2046
  "$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/server" $(pkg-config --cflags cpp-httplib libjpeg libpng libwebp libwebpdemux) \
    "${sources[@]}" -o "$bin" $(pkg-config --libs libjpeg libpng libwebp libwebpdemux) -pthread
fi

# Small seeds only: a large image takes seconds to decode under the sanitizer, and its mutants too.
find "$root/tests/server/fixtures/imagenes" "$root/icons" -type f -size -64k \( -name '*.png' -o -name '*.jpg' -o -name '*.webp' \) \
  -exec cp {} "$out/seeds/" \;
cd "$out"
# -fork keeps going past a crash, saving each under crashes/; each job is one core.
exec nice -n 10 "$bin" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$out/crashes/" -print_final_stats=1 -print_funcs=0 corpus seeds
