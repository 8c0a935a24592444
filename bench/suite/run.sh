#!/usr/bin/env bash
# Runs the benchmark programs of programs/ in jvs and in three peer
# interpreters (duktape's duk, mujs and Lua 5.4; QuickJS's qjs too when QJS
# names its binary, since Debian has no package of it), checks that every engine
# printed the same result, and reports per program the median wall time and
# peak resident memory of each engine, the ratios of jvs to each peer and their
# geometric means.
#
#   bench/suite/run.sh [-n RUNS] [-f REGEX] [-e ENGINES] [-t SECONDS] [-m MIB] [-o FILE] [-b]
#
# Installs the peer interpreters when they are missing (as root; otherwise it
# says what to install) and builds build/jvs when it is missing.
set -euo pipefail

suite_dir=$(cd "$(dirname "$0")" && pwd)
repo_dir=$(cd "$suite_dir/../.." && pwd)
programs_dir=$suite_dir/programs

runs=5
filter=
engines="jvs duk mujs lua${QJS:+ qjs}"
cpu_limit=600
memory_limit_mib=8192
raw_output=
rebuild=0

usage() {
  cat <<EOF
Usage: $0 [options]
  -n RUNS     timed runs of each engine per program, interleaved (default $runs)
  -f REGEX    run only the programs whose names match REGEX (grep -E); the
              start-up line is always measured
  -e ENGINES  engines to run, separated by commas or blanks (default: ${engines// /,})
  -t SECONDS  CPU-time limit of one run (default $cpu_limit)
  -m MIB      address-space limit of one run in MiB (default $memory_limit_mib)
  -o FILE     also write the raw measurements (one line per run) to FILE
  -b          rebuild build/jvs before running (cmake --build build --target jvs)
  -h          show this help
The jvs program is build/jvs of this tree; set JVS=/path/to/jvs to use another.
Set QJS=/path/to/qjs to run QuickJS as a fourth peer (on the .js programs).
EOF
}

while getopts "n:f:e:t:m:o:bh" option; do
  case $option in
    n) runs=$OPTARG ;;
    f) filter=$OPTARG ;;
    e) engines=${OPTARG//,/ } ;;
    t) cpu_limit=$OPTARG ;;
    m) memory_limit_mib=$OPTARG ;;
    o) raw_output=$OPTARG ;;
    b) rebuild=1 ;;
    h) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "run.sh: -n needs a positive number" >&2
  exit 2
fi

# --- Engines -----------------------------------------------------------------

jvs_program=${JVS:-$repo_dir/build/jvs}

# The command of an engine and the file extension of its programs.
engine_command() {
  case $1 in
    jvs) echo "$jvs_program" ;;
    duk) echo duk ;;
    mujs) echo mujs ;;
    lua) echo lua5.4 ;;
    qjs) echo "${QJS:-qjs}" ;;
    *) return 1 ;;
  esac
}
engine_extension() {
  case $1 in
    jvs) echo jvs ;;
    duk | mujs | qjs) echo js ;;
    lua) echo lua ;;
  esac
}
engine_package() {
  case $1 in
    duk) echo duktape ;;
    mujs) echo mujs ;;
    lua) echo lua5.4 ;;
  esac
}

for engine in $engines; do
  if ! engine_command "$engine" >/dev/null; then
    echo "run.sh: unknown engine '$engine' (known: jvs duk mujs lua qjs)" >&2
    exit 2
  fi
done

# --- Tools: GNU time and the peer interpreters ---------------------------------

missing_packages=()
[ -x /usr/bin/time ] || missing_packages+=(time)
for engine in $engines; do
  [ "$engine" = jvs ] && continue
  if [ "$engine" = qjs ]; then
    if ! command -v "$(engine_command qjs)" >/dev/null; then
      echo "run.sh: qjs not found; set QJS=/path/to/qjs" >&2
      exit 1
    fi
    continue
  fi
  command -v "$(engine_command "$engine")" >/dev/null || missing_packages+=("$(engine_package "$engine")")
done
if [ ${#missing_packages[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing ${missing_packages[*]} ..."
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing_packages[@]}" >/dev/null
  else
    echo "run.sh: missing packages: ${missing_packages[*]}" >&2
    echo "Install them first:  sudo apt-get install ${missing_packages[*]}" >&2
    exit 1
  fi
fi

# --- jvs: build it when it is missing ------------------------------------------

if [[ " $engines " == *" jvs "* ]]; then
  if [ -z "${JVS:-}" ] && { [ "$rebuild" -eq 1 ] || [ ! -x "$jvs_program" ]; }; then
    echo "Building jvs in $repo_dir/build ..."
    build_log=$(mktemp)
    if ! (cd "$repo_dir" && cmake -S . -B build -G Ninja && cmake --build build --target jvs) >"$build_log" 2>&1; then
      tail -n 20 "$build_log" >&2
      echo "run.sh: the build failed (see above)" >&2
    fi
    rm -f "$build_log"
  fi
  if [ ! -x "$jvs_program" ]; then
    echo "run.sh: $jvs_program does not exist; running the peers only" >&2
    engines=$(echo " $engines " | sed 's/ jvs / /; s/^ *//; s/ *$//')
  fi
fi
if [ -z "$engines" ]; then
  echo "run.sh: no engine left to run" >&2
  exit 1
fi

# --- Programs ------------------------------------------------------------------

programs=(startup)
for file in "$programs_dir"/*.jvs; do
  name=$(basename "$file" .jvs)
  [ "$name" = startup ] && continue
  if [ -n "$filter" ] && ! grep -Eq -- "$filter" <<<"$name"; then
    continue
  fi
  programs+=("$name")
done
if [ ${#programs[@]} -eq 1 ] && [ -n "$filter" ] && ! grep -Eq -- "$filter" <<<startup; then
  echo "run.sh: no program matches '$filter'" >&2
  exit 1
fi

# --- Measuring -----------------------------------------------------------------

work_dir=$(mktemp -d)
trap 'rm -rf "$work_dir"' EXIT
results=$work_dir/results.tsv
: >"$results"

# The same conditions for every engine: UTC as the local time zone, and limits
# that end a runaway run instead of the machine (inherited by every run below).
export TZ=UTC
ulimit -S -t "$cpu_limit"
ulimit -S -v $((memory_limit_mib * 1024))

# Runs one command under GNU time and appends one line to the results:
# program, engine, run number, seconds, peak RSS in KiB, exit status, output.
# The wall time is taken around GNU time, which adds the cost of starting one
# more process (the "harness" line of the report).
measure() {
  local program=$1 engine=$2 run=$3
  shift 3
  local output=$work_dir/output error=$work_dir/error usage=$work_dir/usage
  local start end status=0
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o "$usage" "$@" >"$output" 2>"$error" </dev/null || status=$?
  end=$EPOCHREALTIME
  # EPOCHREALTIME has six decimals; its separator follows the locale.
  local micros=$((10#${end//[.,]/} - 10#${start//[.,]/}))
  local kib
  kib=$(tail -n 1 "$usage")
  [[ $kib =~ ^[0-9]+$ ]] || kib=0
  # The result as one field: line ends (CR LF from jvs, LF elsewhere) become
  # "|", and the first error line follows a failed run.
  local text
  text=$(tr -d '\r' <"$output" | head -c 300 | paste -sd '|' -)
  if [ "$status" -ne 0 ]; then
    local reason
    reason=$(grep -m 1 . "$error" || grep -m 1 '^Command terminated' "$usage" || true)
    text="${text}[exit $status: ${reason:0:200}]"
  fi
  printf '%s\t%s\t%s\t%d.%06d\t%s\t%s\t%s\n' "$program" "$engine" "$run" \
    $((micros / 1000000)) $((micros % 1000000)) "$kib" "$status" "${text//$'\t'/ }" >>"$results"
  return "$status"
}

echo "Engines: $engines; $runs runs each, interleaved; programs: ${programs[*]}"
for program in "${programs[@]}"; do
  printf '%-12s' "$program"
  failed=" "
  for ((run = 1; run <= runs; run++)); do
    if [ "$program" = startup ]; then
      measure startup harness "$run" /bin/true || true
    fi
    for engine in $engines; do
      # A run that failed is not repeated: its time means nothing.
      [[ $failed == *" $engine "* ]] && continue
      file=$programs_dir/$program.$(engine_extension "$engine")
      if ! measure "$program" "$engine" "$run" "$(engine_command "$engine")" "$file"; then
        failed+="$engine "
      fi
    done
    printf '.'
  done
  echo
done

[ -n "$raw_output" ] && cp "$results" "$raw_output"

echo
# shellcheck disable=SC2086 # one argument per engine
python3 "$suite_dir/report.py" "$results" $engines
