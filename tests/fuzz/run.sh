#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time.
#
#   tests/fuzz/run.sh [compile-seconds [html-seconds [run-seconds [mail-seconds]]]]
#
# compile-seconds: how long to fuzz the compiler (default 60, or
# $JVS_FUZZ_SECONDS); html-seconds: the HTML reader (default 30, or
# $JVS_FUZZ_HTML_SECONDS); run-seconds: compiling and running scripts
# (default 90, or $JVS_FUZZ_RUN_SECONDS), seeded with the script tests and
# the examples; mail-seconds: the mail message reader (default 60, or
# $JVS_FUZZ_MAIL_SECONDS); 0 skips a target. The build goes to $JVS_FUZZ_BUILD (default:
# build-fuzz/ at the top of the checkout); inputs the fuzzers find are kept in
# a corpus folder per target there. A crash, a sanitizer report or a hang
# makes the script fail; the input is left in the build folder.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
compile_seconds="${1:-${JVS_FUZZ_SECONDS:-60}}"
html_seconds="${2:-${JVS_FUZZ_HTML_SECONDS:-30}}"
run_seconds="${3:-${JVS_FUZZ_RUN_SECONDS:-90}}"
mail_seconds="${4:-${JVS_FUZZ_MAIL_SECONDS:-60}}"
build="${JVS_FUZZ_BUILD:-$root/build-fuzz}"
cxx="${JVS_FUZZ_CXX:-$(command -v clang++ || command -v clang++-14)}"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target compile_fuzzer html_fuzzer run_fuzzer mail_fuzzer

# fuzz TARGET SECONDS MAX_LEN DICT SEED_FOLDER...
fuzz() {
  local target="$1" seconds="$2" max_len="$3" dict="$4"
  shift 4
  [ "$seconds" -gt 0 ] || return 0
  mkdir -p "$build/corpus-$target"
  "$build/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -dict="$dict" -print_final_stats=1 \
    "$build/corpus-$target" "$@"
}

cd "$build"  # the compiler's library path's "" entry is the current directory
fuzz compile_fuzzer "$compile_seconds" 8192 "$here/jvs.dict" "$here/corpus"
fuzz html_fuzzer "$html_seconds" 65536 "$here/html.dict" "$root/tests/net/html_pages"
fuzz mail_fuzzer "$mail_seconds" 65536 "$here/mail.dict" "$here/mail_corpus"

# The run target's seeds: the scripts of the script tests and the examples
# (their folders also hold expected logs, which are no seeds).
seeds="$build/seeds-run_fuzzer"
rm -rf "$seeds"
mkdir -p "$seeds"
find "$root/tests/scripts" "$root/examples" -name '*.jvs' | while read -r script; do
  cp "$script" "$seeds/$(echo "${script#"$root"/}" | tr / _)"
done
fuzz run_fuzzer "$run_seconds" 8192 "$here/jvs.dict" "$seeds" "$here/corpus"
