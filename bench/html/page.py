#!/usr/bin/env python3
"""Writes a generated web page of about SIZE megabytes to FILE, the same page
for the same size: headers, navigation, articles with links and images, data
tables, forms, comments, scripts and Japanese text, in lower and upper case.

    page.py SIZE FILE
"""
import random
import sys

WORDS = ("market news report city weather the of and to in summit talks "
         "energy prices school river train station 東京 大阪 天気 株価 ニュース").split()


def words(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def article(rng, n):
    links = "".join(
        f'<li><a href="/news/{n}/{k}.html?ref=top&amp;p={k}" data-id="{n * 10 + k}" '
        f'title="{words(rng, 3)}">{words(rng, 4)}</a> <span class="tag t{k}">{words(rng, 1)}</span></li>\n'
        for k in range(rng.randint(2, 6)))
    return (
        f'<article class="story" id="story-{n}">\n'
        f'  <h2><a href="/news/{n}.html">{words(rng, 6)}</a></h2>\n'
        f'  <p class="byline">By <a href="/authors/{rng.randint(1, 99)}" rel=author>{words(rng, 2)}</a>'
        f' &middot; <time datetime="2024-01-{n % 28 + 1:02d}T09:30:00+09:00">{n % 28 + 1} January</time></p>\n'
        f'  <img src="/img/{n}.jpg" alt="{words(rng, 3)}" width={rng.randint(100, 900)} height=300 loading=lazy>\n'
        f'  <p>{words(rng, 40)}<br>\n  {words(rng, 30)} <b>{words(rng, 2)}</b> &amp; <i>{words(rng, 2)}</i>.</p>\n'
        f'  <ul class="more">\n{links}  </ul>\n'
        f'</article>\n')


def table(rng, n):
    rows = "".join(
        f'<TR BGCOLOR=#{rng.randint(0, 0xFFFFFF):06X}><TD ALIGN=left><A HREF="detail.cgi?code={1000 + k}&amp;lang=ja">{1000 + k}</A></TD>'
        f'<TD NOWRAP>{words(rng, 2)}</TD><TD ALIGN=right>{rng.randint(1, 9999)}</TD>'
        f"<TD><FONT COLOR='{rng.choice(('red', 'blue', 'green'))}'>{rng.randint(-99, 99):+d}</FONT></TD></TR>\n"
        for k in range(rng.randint(5, 15)))
    return f'<TABLE BORDER=1 CELLPADDING=2 WIDTH="100%">\n<!-- table {n} -->\n{rows}</TABLE>\n'


def form(rng, n):
    return (
        f'<form action="/search?s={n}&amp;t=1" method="get" class="search">\n'
        f'  <input type="hidden" name="token" value="{rng.getrandbits(64):016x}">\n'
        f'  <input type=text name=q value="{words(rng, 2)}" placeholder=\'{words(rng, 1)}\' required>\n'
        f'  <select name="sort"><option value="new" selected>New</option><option value=\'old\'>Old</option></select>\n'
        f'  <textarea name="c" rows="3" cols="40"></textarea><button type="submit">Go</button>\n'
        f'</form>\n'
        f'<script>window.track && window.track({{id: {n}, name: "{words(rng, 1)}"}});</script>\n')


def main():
    size = int(float(sys.argv[1]) * 1024 * 1024)
    rng = random.Random(20240115)
    parts = ['<!DOCTYPE html>\n<html lang="ja"><head><meta charset="utf-8"><title>Generated page</title>\n'
             '<link rel="stylesheet" href="/css/site.css"></head>\n<body class="home">\n']
    written = len(parts[0])
    n = 0
    while written < size:
        part = (article, article, table, form)[n % 4](rng, n)
        parts.append(part)
        written += len(part.encode("utf-8"))
        n += 1
    parts.append("</body></html>\n")
    with open(sys.argv[2], "w", encoding="utf-8", newline="\n") as page:
        page.write("".join(parts))


if __name__ == "__main__":
    main()
