#!/usr/bin/env python3
"""Turns the user manual (Markdown) into one self-contained HTML file: the pictures are embedded,
the style is inline, nothing is fetched. Usage: manual-html.py MANUAL.md OUTPUT.html VERSION"""
import base64
import html
import mimetypes
import pathlib
import re
import sys

import markdown

STYLE = """
body { background: #0A0A0A; color: #EEEEEE; font: 15px/1.55 "DejaVu Sans", sans-serif;
       max-width: 52em; margin: 0 auto; padding: 1em 1.5em 4em; }
h1, h2, h3 { color: #00FFCC; font-family: "DejaVu Sans Mono", monospace; }
h1 { border-bottom: 1px solid #007755; padding-bottom: .3em; }
h2 { border-bottom: 1px solid #1A1A1A; padding-bottom: .2em; margin-top: 2em; }
a { color: #00FFCC; }
code, pre { font-family: "DejaVu Sans Mono", monospace; background: #1A1A1A; color: #EEEEEE; }
code { padding: 0 .25em; border-radius: 3px; }
pre { padding: .8em 1em; overflow-x: auto; border: 1px solid #2E2E2E; border-radius: 4px; }
pre code { padding: 0; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #2E2E2E; padding: .35em .6em; vertical-align: top; text-align: left; }
th { background: #1A1A1A; color: #00FFCC; }
img { max-width: 100%; border: 1px solid #2E2E2E; }
.toc { background: #111111; border: 1px solid #2E2E2E; padding: .5em 1em; }
"""


def embed_images(body: str, base: pathlib.Path) -> str:
    def replace(match: re.Match) -> str:
        source = html.unescape(match.group(2))
        if re.match(r"^[a-z]+:", source):
            return match.group(0)
        path = (base / source).resolve()
        kind = mimetypes.guess_type(path.name)[0] or "application/octet-stream"
        data = base64.b64encode(path.read_bytes()).decode("ascii")
        return f'{match.group(1)}"data:{kind};base64,{data}"'

    return re.sub(r'(<img[^>]*?\ssrc=)"([^"]+)"', replace, body)


def main() -> int:
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    source, target, version = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3]
    text = source.read_text(encoding="utf-8").replace("@VERSION@", version)
    converter = markdown.Markdown(extensions=["tables", "fenced_code", "toc", "sane_lists"],
                                  extension_configs={"toc": {"toc_depth": "2-3"}})
    body = embed_images(converter.convert(text), source.parent)
    title = re.search(r"^# (.+)$", text, re.M)
    page = (
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        f"<title>{html.escape(title.group(1) if title else 'Vortrel')}</title>\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        f"<style>{STYLE}</style>\n</head>\n<body>\n{body}\n</body>\n</html>\n"
    )
    target.parent.mkdir(parents=True, exist_ok=True)
    partial = target.with_name(target.name + ".part")
    partial.write_text(page, encoding="utf-8")
    partial.replace(target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
