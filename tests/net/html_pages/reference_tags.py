#!/usr/bin/env python3
"""Prints the tags Python's html.parser finds in an HTML file, one per line:
"start NAME\tATTR=VALUE..." (attributes sorted by name) or "end NAME".

The output is what the reader of the network library gives for the same file
where the two sets of rules agree; the lines below bring html.parser's answer
to that common ground:
  - comments, declarations and processing instructions are not tags here;
  - a self-closing tag is one start tag;
  - the exact tag "<br>" is a line break of the plain text, not a tag;
  - attributes without a value are left out (the reader merges them into the
    next attribute's name or drops them);
  - of equally named attributes the last one counts;
  - in values TAB, LF and CR are blanks and surrounding blanks are trimmed.
Bytes pass through as Latin-1, so every byte of the file keeps its value.
"""
import sys
from html.parser import HTMLParser

CONTROLS = str.maketrans("\t\n\r", "   ")
TRIMMED = "".join(chr(c) for c in range(33))


class TagLister(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.lines = []

    def handle_starttag(self, tag, attrs):
        if self.get_starttag_text().lower() == "<br>":
            return
        values = {name: value for name, value in attrs if value is not None}
        fields = [f"{name}={value.translate(CONTROLS).strip(TRIMMED)}"
                  for name, value in sorted(values.items())]
        self.lines.append("\t".join([f"start {tag}"] + fields))

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)

    def handle_endtag(self, tag):
        self.lines.append(f"end {tag}")


def main():
    with open(sys.argv[1], encoding="latin-1", newline="") as page:
        lister = TagLister()
        lister.feed(page.read())
        lister.close()
    out = sys.stdout.buffer
    for line in lister.lines:
        out.write(line.encode("latin-1", "backslashreplace") + b"\n")


if __name__ == "__main__":
    main()
