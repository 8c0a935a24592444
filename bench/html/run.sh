#!/usr/bin/env bash
# The HTML reader against Python's html.parser on the same generated pages
# (5, 10 and 20 MB by default), then the reader on inputs shaped to expose a
# reader slower than linear.
#
#   bench/html/run.sh [MB...]
#
# Builds build/bench/html/html_bench when it is missing. html.parser runs with
# handlers that keep every tag's name and attributes, as the reader does.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../lib.sh"
bench="$root/build/bench/html/html_bench"
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(5 10 20)

build_missing "$bench" html_bench

for mb in "${sizes[@]}"; do
  page="$work/page-$mb.html"
  python3 "$here/page.py" "$mb" "$page"
  echo "== $mb MB page"
  "$bench" "$page"
  python3 - "$page" <<'PY'
import resource, sys, time
from html.parser import HTMLParser

class Keeper(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.tags = []
    def handle_starttag(self, tag, attrs):
        self.tags.append((tag, attrs))
    def handle_endtag(self, tag):
        self.tags.append(("/" + tag, []))

text = open(sys.argv[1], encoding="latin-1").read()
best = None
for _ in range(3):
    keeper = Keeper()
    start = time.perf_counter()
    keeper.feed(text)
    keeper.close()
    seconds = time.perf_counter() - start
    best = seconds if best is None else min(best, seconds)
mb = len(text) / (1024 * 1024)
attributes = sum(len(attrs) for _, attrs in keeper.tags)
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024
print(f"{'python html.parser':<28} {mb:8.2f} MB {best:9.3f} s {mb / best:8.1f} MB/s "
      f"{len(keeper.tags):9d} tags {attributes:9d} attributes {peak:7d} MB peak")
PY
done

echo "== shapes"
"$bench" --shapes "${sizes[-1]}"
