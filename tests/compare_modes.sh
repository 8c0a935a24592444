#!/usr/bin/env bash
# Runs every script test, every example and every script of the fuzz corpus
# through two builds, one with the evaluator's fast paths and one without
# (cmake -DJVS_PLAIN_EVAL=ON), and compares what the runs left behind: the
# exit status, standard error, standard output and the log. Every fast path
# promises to compute what the general routines compute, so any difference is
# a fault of a fast path. The first script whose runs differ is reported with
# the difference, and the comparison fails.
#
#   tests/compare_modes.sh [FAST_BUILD [PLAIN_BUILD]]   (default: build build-plain)
#
# Script tests run as ctest runs them (tests/run_script_test.cmake); the
# examples through jvs; the corpus's scripts, which need not end, through
# jvs_steps with a step limit ($JVS_COMPARE_STEPS), in a folder that holds the
# corpus and its libraries.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fast=$(cd "${1:-$repo/build}" && pwd)
plain=$(cd "${2:-$repo/build-plain}" && pwd)
steps=${JVS_COMPARE_STEPS:-200000}

for build in "$fast" "$plain"; do
  for program in jvscript jvs jvs_steps; do
    if [ ! -x "$build/$program" ]; then
      echo "compare_modes.sh: $build/$program is missing (build both first)" >&2
      exit 2
    fi
  done
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DISPLAY=

build_of() { if [ "$1" = fast ]; then echo "$fast"; else echo "$plain"; fi; }

# run_in DIR RECORD COMMAND...: runs the command in DIR, with a registry
# store of its own there, and keeps its status, standard output and standard
# error in the folder RECORD.
run_in() {
  local dir=$1 record=$2
  shift 2
  mkdir -p "$record"
  local status=0
  (cd "$dir" && JVSCRIPT_REGISTRY="$dir/registry.ini" timeout 60 "$@" </dev/null >"$record/stdout" 2>"$record/stderr") ||
    status=$?
  echo "$status" >"$record/status"
}

# compare WHAT: the records of the case just run, fast against plain.
compared=0
compare() {
  compared=$((compared + 1))
  if ! diff -r -q "$work/fast.record" "$work/plain.record" >/dev/null; then
    echo "compare_modes.sh: $1 runs differently without the fast paths" >&2
    diff -r -u "$work/fast.record" "$work/plain.record" | head -n 60 >&2 || true
    exit 1
  fi
}

# Script tests (the libraries beside them are no cases of their own).
while IFS= read -r script; do
  for mode in fast plain; do
    build=$(build_of $mode)
    cmake -DJVSCRIPT="$build/jvscript" -DJVS="$build/jvs" -DSCRIPT="$script" -DWORK="$work/$mode.work" \
      -DRECORD="$work/$mode.record" -P "$repo/tests/run_script_test.cmake" >/dev/null 2>&1 || true
  done
  compare "tests/scripts/${script#"$repo/tests/scripts/"}"
done < <(find "$repo/tests/scripts" -name '*.jvs' -not -path '*/lib/*' | sort)

# Examples.
for example in "$repo"/examples/*.jvs; do
  for mode in fast plain; do
    rm -rf "$work/$mode.record" "$work/$mode.work"
    mkdir -p "$work/$mode.work"
    run_in "$work/$mode.work" "$work/$mode.record" "$(build_of $mode)/jvs" "$example"
  done
  compare "examples/$(basename "$example")"
done

# The fuzz corpus, its libraries beside its scripts, where the run's current
# directory (the first entry of the library path) finds them.
for script in "$repo"/tests/fuzz/corpus/*.jvs; do
  for mode in fast plain; do
    rm -rf "$work/$mode.record" "$work/$mode.work"
    mkdir -p "$work/$mode.work"
    cp "$repo"/tests/fuzz/lib/*.jvs "$repo"/tests/fuzz/corpus/*.jvs "$work/$mode.work"
    run_in "$work/$mode.work" "$work/$mode.record" "$(build_of $mode)/jvs_steps" "$steps" "$(basename "$script")"
  done
  compare "tests/fuzz/corpus/$(basename "$script")"
done

echo "compare_modes.sh: $compared scripts run the same with and without the fast paths"
