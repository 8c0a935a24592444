#!/usr/bin/env bash
# Writes host/startup.order, the functions that starting the engine and
# running a short everyday script call, in the order they first run. The
# programs are linked with these functions side by side at the start of their
# code (CMakeLists.txt), so a run maps a few dozen pages of the program
# instead of most of it: the system maps a program's code in blocks around
# each page it touches, and code spread over the whole program brought it
# all in. An order that has grown stale costs only pages, never correctness;
# run this after large changes to the engine or the built-in objects.
#
#   scripts/startup_order.sh [PROGRAM]   (default build/jvs; needs valgrind)
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/jvs}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Calls, loops, strings, arrays, objects, classes and for-in: the paths of
# most scripts beyond the start.
cat > "$work/everyday.jvs" <<'SCRIPT'
class Point {
  x = 0;
  function Point(x) { this.x = x; }
  function twice() { return this.x * 2; }
}
function add(a, b) { return a + b; }
var total = 0;
var words = [];
var counts = {};
var i, j, k;
for (i = 0; i < 20; i++) {
  total = add(total, new Point(i).twice());
  words.push("w" + (i % 7));
}
var text = words.join(" ");
var parts = text.split(" ");
for (j = 0; j < parts.length; j++) {
  if (counts.hasKey(parts[j])) counts[parts[j]] += 1; else counts[parts[j]] = 1;
}
var keys = "";
for (k in counts) keys += k + "=" + counts[k] + ";";
parts.sort();
println(total + " " + keys.length + " " + parts[0] + " " + text.indexOf("w3") + " " + text.substring(2, 5));
SCRIPT

valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/profile" "$program" "$work/everyday.jvs" > /dev/null 2>&1
# Callgrind names each object (ob=) and function (fn=, cfn=) by number after
# its first mention; a cost block fn= belongs to the object of the last ob=.
/usr/bin/python3 - "$work/profile" "$program" > host/startup.order <<'PARSE'
import re, sys
profile, program = sys.argv[1], sys.argv[2]
objects, functions, current, order, seen = {}, {}, None, [], set()
for line in open(profile, errors="replace"):
    match = re.match(r"^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$", line)
    if not match:
        continue
    kind, number, name = match.groups()
    table = objects if kind.endswith("ob") else functions
    if name:
        table[number] = name
    if kind == "ob":
        current = objects.get(number)
    elif kind == "fn" and current == program:
        name = functions.get(number)
        if name and not name.startswith("0x") and name not in seen:
            seen.add(name)
            order.append(name)
# gold's section ordering: each function in its own section (-ffunction-sections),
# named .text.<symbol> or .text.<kind>.<symbol> (startup, unlikely, hot). A
# constructor or destructor runs under its complete-object name (C1, D1),
# while its section may bear the base-object one (C2, D2) that it aliases.
for name in order:
    print(".text*." + re.sub(r"([CD])[12]E", r"\1[12]E", name))
PARSE
echo "host/startup.order: $(wc -l < host/startup.order) functions"
