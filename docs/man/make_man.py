#!/usr/bin/env python3
"""Writes the man page vandrel.1 (and vandrel.1.gz) from the program's --help.

    make_man.py VANDREL TEMPLATE NEWS OUTPUT

The synopsis, the options, every subcommand and the examples come from
`VANDREL --help` and `VANDREL COMMAND --help`, so that the page cannot drift
from the program; the prose around them is TEMPLATE's. The version is the
program's, the date that of NEWS's latest entry, so the page is the same
bytes for the same sources.
"""
import gzip
import re
import subprocess
import sys

# CLI11 lays out an entry's description from this column on.
ENTRY_SECTIONS = ("Positionals:", "Options:", "Subcommands:")


def roff_text(text):
    """Text as roff sees it literally: backslashes and minus signs escaped."""
    return text.replace("\\", "\\e").replace("-", "\\-")


def roff_line(text):
    """A line of text; one that starts with . or ' would be a request."""
    text = roff_text(text)
    return "\\&" + text if text[:1] in (".", "'") else text


def help_of(vandrel, *command):
    out = subprocess.run([vandrel, *command, "--help"], check=True, capture_output=True, text=True).stdout
    return out.splitlines()


def parse(lines):
    """Splits a CLI11 help text into its description, usage, entry sections
    (name -> [(spec, description)]) and the free text after them, in order."""
    usage_at = next(i for i, line in enumerate(lines) if line.startswith("Usage: "))
    description = lines[:usage_at]
    usage = lines[usage_at][len("Usage: "):]
    sections, rest = {}, []
    current = None
    for line in lines[usage_at + 1:]:
        if line in ENTRY_SECTIONS:
            current = sections.setdefault(line[:-1], [])
        elif current is not None and re.match(r"^  \S", line):
            spec, text = _split_entry(line)
            current.append([spec, text])
        elif current is not None and re.match(r"^ {10,}\S", line) and current:
            current[-1][1] = (current[-1][1] + " " + line.strip()).strip()
        elif line.strip() == "":
            if current is None and rest and rest[-1] != "":
                rest.append("")
        else:
            current = None
            rest.append(line)
    while rest and rest[-1] == "":
        rest.pop()
    return description, usage, sections, rest


def _split_entry(line):
    parts = re.split(r"\s{2,}", line.strip(), maxsplit=1)
    return parts[0], parts[1] if len(parts) > 1 else ""


def paragraphs(lines):
    """Lines of prose joined into paragraphs at blank lines."""
    out, current = [], []
    for line in lines + [""]:
        if line.strip():
            current.append(line.strip())
        elif current:
            out.append(" ".join(current))
            current = []
    return out


def option_spec(spec):
    """`-P,--customers N:INT in [0 - 9]` as bold names and the value in italics."""
    names, _, value = spec.partition(" ")
    bold = ", ".join("\\fB" + roff_text(n) + "\\fR" for n in names.split(","))
    return bold + (" \\fI" + roff_text(value) + "\\fR" if value else "")


def entries(section, skip=()):
    out = []
    for spec, text in section:
        if spec.split(" ")[0] in skip:
            continue
        out += [".TP", option_spec(spec), roff_line(text) if text else ""]
    return [line for line in out if line != ""]


def free_text(rest):
    """What follows the entries: indented lines (examples, tables) kept as
    they are, a line ending in a colon as a heading, prose as paragraphs."""
    out, prose = [], []

    def flush():
        for p in paragraphs(prose):
            out.extend([".PP", roff_line(p)])
        prose.clear()

    block = []
    for line in rest + [""]:
        if line.startswith("  "):
            flush()
            block.append(line)
            continue
        if block:
            out += [".PP", ".RS 4", ".nf"] + [roff_line(b) for b in block] + [".fi", ".RE"]
            block = []
        if line.endswith(":") and not line.startswith(" "):
            flush()
            out += [".PP", "\\fB" + roff_text(line) + "\\fR"]
        else:
            prose.append(line)
    flush()
    return out


def main():
    vandrel, template_path, news_path, output = sys.argv[1:]
    version = subprocess.run([vandrel, "--version"], check=True, capture_output=True, text=True).stdout.split()[-1]
    news = open(news_path, encoding="utf-8").read()
    date = re.search(r"^## vandrel \S+ \((\d{4}-\d{2}-\d{2})\)", news, re.M).group(1)

    description, usage, sections, rest = parse(help_of(vandrel))
    commands = [spec for spec, _ in sections.get("Subcommands", [])]
    synopsis = [".B vandrel", roff_line(usage.split(" ", 1)[1].replace("[SUBCOMMAND]", "").strip())]
    command_pages = []
    for name in commands:
        c_description, c_usage, c_sections, c_rest = parse(help_of(vandrel, name))
        synopsis += [".br", ".B vandrel " + name, roff_line(c_usage.split(" ", 2)[2] if c_usage.count(" ") >= 2 else "")]
        page = [".SS " + name]
        for p in paragraphs(c_description):
            page += [".PP", roff_line(p)]
        page += [".PP", "\\fBvandrel " + name + "\\fR " + roff_text(c_usage.split(" ", 2)[2] if c_usage.count(" ") >= 2 else "")]
        for title in ("Positionals", "Options"):
            if title in c_sections:
                page += [".PP", "\\fI" + title + "\\fR", ".RS 4"] + entries(c_sections[title], skip=("-h,--help",)) + [".RE"]
        page += free_text(c_rest)
        command_pages += page

    examples_at = next((i for i, line in enumerate(rest) if line.rstrip(":") == "Examples"), len(rest))
    options = entries(sections["Options"]) + free_text(rest[:examples_at])
    examples = [".nf"] + [roff_line(line.strip()) for line in rest[examples_at + 1:] if line.strip()] + [".fi"]
    descr = []
    for i, p in enumerate(paragraphs(description)):
        descr += ([".PP"] if i else []) + [roff_line(p)]

    page = open(template_path, encoding="utf-8").read()
    for key, lines in (("SYNOPSIS", synopsis), ("DESCRIPTION", descr), ("OPTIONS", options),
                       ("COMMANDS", command_pages), ("EXAMPLES", examples)):
        page = page.replace("@" + key + "@", "\n".join(lines))
    page = page.replace("@VERSION@", version).replace("@DATE@", date)
    if "@" in re.sub(r"^\.\\\".*$", "", page, flags=re.M):
        sys.exit("make_man.py: a placeholder of the template was left unfilled")
    with open(output, "w", encoding="utf-8") as f:
        f.write(page)
    # Compressed as Debian installs man pages, with no name or time in the
    # header, so that the same page is the same bytes.
    with open(output + ".gz", "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0,
                                                          compresslevel=9) as gz:
        gz.write(page.encode("utf-8"))


if __name__ == "__main__":
    main()
