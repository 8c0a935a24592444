#!/usr/bin/env bash
# Writes host/startup.order, the functions that starting the engine and
# running a short everyday script (scripts/startup_order.jvs) call. The
# programs are linked with these functions side by side (CMakeLists.txt), so
# a run maps a few dozen pages of the program's code instead of most of it: the system maps a program's code in blocks around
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

# Two runs: the functions of an empty script come first, so that starting
# touches the fewest blocks, then those the everyday script adds.
printf ';\n' > "$work/empty.jvs"
for run in empty everyday; do
  script=$work/empty.jvs
  [ $run = everyday ] && script=scripts/startup_order.jvs
  valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/$run.profile" "$program" "$script" > /dev/null 2>&1
done
# Callgrind names each object (ob=) and function (fn=, cfn=) by number after
# its first mention; a cost block fn= belongs to the object of the last ob=.
/usr/bin/python3 - "$program" "$work/empty.profile" "$work/everyday.profile" > host/startup.order <<'PARSE'
import re, sys
program, profiles = sys.argv[1], sys.argv[2:]
# Each run's new functions sorted by name, so that the list changes only
# where the functions do.
order, seen = [], set()
for profile in profiles:
    objects, functions, current, tier = {}, {}, None, []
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
            if name and not name.startswith("0x") and " " not in name and name not in seen:
                seen.add(name)
                tier.append(name)
    order += sorted(tier)
# gold's section ordering: each function in its own section (-ffunction-sections),
# named .text.<symbol> or .text.<kind>.<symbol> (startup, unlikely, hot). A
# constructor or destructor runs under its complete-object name (C1, D1),
# while its section may bear the base-object one (C2, D2) that it aliases.
for name in order:
    print(".text*." + re.sub(r"([CD])[12]E", r"\1[12]E", name))
PARSE
echo "host/startup.order: $(wc -l < host/startup.order) functions"
