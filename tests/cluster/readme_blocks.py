#!/usr/bin/env python3
"""Writes the marked code blocks of a documentation page into a folder, unchanged.

A block is marked by the comment line `<!-- cluster-test: NAME -->` right
before its fence; it is written to FOLDER/NAME. Exits non-zero when a name
asked for is not on the page, so that a renamed block fails the test
instead of testing nothing.
"""
import pathlib
import re
import sys


def main() -> int:
    readme, folder, *wanted = sys.argv[1:]
    text = pathlib.Path(readme).read_text()
    blocks = dict(re.findall(r"<!-- cluster-test: (\S+) -->\n```[a-z]*\n(.*?)^```\n", text, re.S | re.M))
    missing = [name for name in wanted if name not in blocks]
    if missing:
        print(f"readme_blocks: {readme} has no block {', '.join(missing)}", file=sys.stderr)
        return 1
    out = pathlib.Path(folder)
    out.mkdir(parents=True, exist_ok=True)
    for name in wanted:
        (out / name).write_text(blocks[name])
    return 0


if __name__ == "__main__":
    sys.exit(main())
