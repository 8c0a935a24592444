#!/usr/bin/env bash
# Builds the compiler fuzz target with clang and runs it for a bounded time.
#
#   tests/fuzz/run.sh [seconds]
#
# seconds: how long to fuzz (default 60, or $JVS_FUZZ_SECONDS). The build goes
# to $JVS_FUZZ_BUILD (default: build-fuzz/ at the top of the checkout); inputs the
# fuzzer finds are kept in its corpus folder there. A crash, a sanitizer report
# or a hang makes the script fail; the input is left in the build folder.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
seconds="${1:-${JVS_FUZZ_SECONDS:-60}}"
build="${JVS_FUZZ_BUILD:-$(cd "$here/../.." && pwd)/build-fuzz}"
cxx="${JVS_FUZZ_CXX:-$(command -v clang++ || command -v clang++-14)}"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target compile_fuzzer

mkdir -p "$build/corpus"
cd "$build"  # the library path's "" entry is the current directory
./compile_fuzzer \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
  -dict="$here/jvs.dict" -print_final_stats=1 \
  "$build/corpus" "$here/corpus"
