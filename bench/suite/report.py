#!/usr/bin/env python3
"""Turns the measurements of run.sh into the suite's report.

Input: the results file (one tab-separated line per run: program, engine, run,
seconds, peak RSS in KiB, exit status, output) and the engines in report order.
Prints whether every engine printed the same result, then two tables, median
wall time and median peak resident memory, each with the ratios of jvs to
every peer and their geometric means over the programs (start-up excluded).
"""

import collections
import math
import statistics
import sys

STARTUP = "startup"
HARNESS = "harness"


class Runs:
    """All runs of one engine on one program."""

    def __init__(self):
        self.seconds = []
        self.kib = []
        self.outputs = []
        self.failed = False

    def add(self, seconds, kib, status, output):
        self.seconds.append(seconds)
        self.kib.append(kib)
        self.outputs.append(output)
        if status != 0:
            self.failed = True

    def output(self):
        """The output of every run, or None when the runs disagree."""
        return self.outputs[0] if len(set(self.outputs)) == 1 else None


def read_results(path):
    runs = collections.defaultdict(Runs)  # (program, engine) -> Runs
    programs = []
    with open(path, encoding="utf-8", errors="replace") as results:
        for line in results:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 7:
                continue
            program, engine, _, seconds, kib, status, output = fields
            if program not in programs:
                programs.append(program)
            runs[program, engine].add(float(seconds), int(kib), int(status), output)
    return programs, runs


def reference_output(program, engines, runs):
    """The result most engines agree on; ties go to the peers, in order."""
    votes = collections.Counter()
    order = [e for e in engines if e != "jvs"] + [e for e in engines if e == "jvs"]
    for engine in order:
        r = runs.get((program, engine))
        if r and not r.failed and r.output() is not None:
            votes[r.output()] += 1
    if not votes:
        return None
    best = max(votes.values())
    for engine in order:
        r = runs.get((program, engine))
        if r and not r.failed and votes.get(r.output()) == best:
            return r.output()
    return None


def ratio_text(value):
    if value is None:
        return "-"
    if value >= 100:
        return f"{value:.0f}"
    if value >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


def ms_text(seconds):
    ms = seconds * 1000
    return f"{ms:.0f}" if ms >= 100 else f"{ms:.1f}"


def mib_text(kib):
    return f"{kib / 1024:.1f}"


def geometric_mean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else None


def print_table(title, programs, engines, good, measure, text):
    """One table: a column per engine, then the ratios jvs / peer."""
    peers = [e for e in engines if e != "jvs"] if "jvs" in engines else []
    width = max(12, max(len(p) for p in programs) + 2)
    header = f"{'program':<{width}}" + "".join(f"{e:>10}" for e in engines)
    if peers:
        header += "   " + "".join(f"{'jvs/' + p:>10}" for p in peers)
    print(title)
    print(header)
    print("-" * len(header))
    ratios = {p: [] for p in peers}
    for program in programs:
        row = f"{program:<{width}}"
        for engine in engines:
            value = measure(program, engine)
            if value is None:
                row += f"{'-':>10}"
            elif not good(program, engine):
                row += f"{'FAIL':>10}"
            else:
                row += f"{text(value):>10}"
        if peers:
            row += "   "
            for peer in peers:
                mine, theirs = measure(program, "jvs"), measure(program, peer)
                ratio = None
                if good(program, "jvs") and good(program, peer) and mine and theirs:
                    ratio = mine / theirs
                    if program != STARTUP:
                        ratios[peer].append(ratio)
                row += f"{ratio_text(ratio):>10}"
        print(row)
    counted = [p for p in programs if p != STARTUP]
    if peers and counted:
        label = f"geometric mean ({len(counted)} program{'s' if len(counted) != 1 else ''}"
        shortest = min(len(v) for v in ratios.values())
        if shortest < len(counted):
            label += f", {shortest} compared"
        label += ")"
        row = f"{label:<{width + 10 * len(engines)}}   "
        row += "".join(f"{ratio_text(geometric_mean(ratios[p])):>10}" for p in peers)
        print("-" * len(header))
        print(row)
    print()


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: report.py RESULTS ENGINE...")
    programs, runs = read_results(sys.argv[1])
    engines = sys.argv[2:]
    programs = [p for p in programs if any((p, e) in runs for e in engines)]
    if not programs:
        sys.exit("report.py: no measurements")

    references = {p: reference_output(p, engines, runs) for p in programs}

    def good(program, engine):
        r = runs.get((program, engine))
        return (r is not None and not r.failed and r.output() is not None
                and r.output() == references[program])

    def median_seconds(program, engine):
        r = runs.get((program, engine))
        return statistics.median(r.seconds) if r else None

    def median_kib(program, engine):
        r = runs.get((program, engine))
        return statistics.median(r.kib) if r else None

    # The check: one line per program with the agreed result and who differs.
    print("Results")
    width = max(12, max(len(p) for p in programs) + 2)
    problems = []
    for program in programs:
        reference = references[program]
        shown = "(nothing)" if reference == "" else (reference or "(no agreement)")
        wrong = [e for e in engines if (program, e) in runs and not good(program, e)]
        failed = [e for e in wrong if runs[program, e].failed]
        differs = [e for e in wrong if e not in failed]
        verdict = []
        if failed:
            verdict.append("FAILED: " + " ".join(failed))
        if differs:
            verdict.append("DIFFERS: " + " ".join(differs))
        if reference is None:
            verdict.append("no engine agrees with another")
        verdict = "; ".join(verdict) or "ok"
        print(f"  {program:<{width}}{shown[:40]:<42}{verdict}")
        for engine in wrong:
            r = runs[program, engine]
            got = "; ".join(sorted(set(r.outputs)))
            problems.append(f"  {program} / {engine}: {got[:300] or '(nothing)'}")
    if problems:
        print("Differing or failed runs (output, then [exit status: first error line]):")
        print("\n".join(problems))
    print()

    print_table("Median wall time (ms)", programs, engines, good, median_seconds, ms_text)
    harness = runs.get((STARTUP, HARNESS))
    if harness:
        print(f"Every time includes about {ms_text(statistics.median(harness.seconds))} ms of "
              f"harness (GNU time starting /bin/true, measured the same way).")
        print()
    print_table("Median peak resident memory (MiB)", programs, engines, good, median_kib, mib_text)


if __name__ == "__main__":
    main()
