#!/usr/bin/env bash
# Reading a file line by line with File.readln, against `wc -l` and against
# the interpreter's loop alone, on generated files of 25, 50 and 100 MB (or
# the sizes given). The time per megabyte must stay flat as the file grows,
# and readln must stay within 3x of wc -l plus the loop's own cost.
#
#   bench/readln/run.sh [MB...]
#
# Builds build/jvs when it is missing (JVS=path uses another binary).
set -euo pipefail

. "$(dirname "$0")/../lib.sh"
jvs="${JVS:-$root/build/jvs}"
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(25 50 100)

build_missing "$jvs" jvs

seconds() {  # the wall-clock seconds of a command, its output dropped
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

printf '%6s %10s %8s %8s %8s %8s %7s\n' MB lines wc_s loop_s readln_s s/MB ratio
for mb in "${sizes[@]}"; do
  file="$work/lines-$mb.txt"
  # Lines of 20 to 80 bytes, as a log or a CSV file has them.
  python3 - "$mb" "$file" <<'PY'
import random, sys
size = int(sys.argv[1]) * 1024 * 1024
rng = random.Random(7)
with open(sys.argv[2], "w") as out:
    written = 0
    while written < size:
        line = "%d,%s,%d\n" % (written, "x" * rng.randint(10, 70), rng.randint(0, 999))
        out.write(line)
        written += len(line)
PY
  lines=$(wc -l < "$file")
  cat > "$work/loop.jvs" <<JVS
n = 0; line = '';
for (i = 0; i < $lines; i++) { line = 'x'; n++; }
println(n);
JVS
  cat > "$work/readln.jvs" <<JVS
f = new File('$file');
f.open();
n = 0; line = '';
while (!f.eof()) { line = f.readln(); n++; }
f.close();
println(n);
JVS
  wc_s=$(seconds wc -l "$file")
  loop_s=$(seconds "$jvs" "$work/loop.jvs")
  readln_s=$(seconds "$jvs" "$work/readln.jvs")
  printf '%6s %10s %8.3f %8.3f %8.3f %8.4f %7.2f\n' "$mb" "$lines" "$wc_s" "$loop_s" "$readln_s" \
    "$(echo "$readln_s / $mb" | bc -l)" "$(echo "$readln_s / ($wc_s + $loop_s)" | bc -l)"
done
