#!/usr/bin/env python3
"""The man page says everything the program's --help says, and renders cleanly.

    manpage.py VANDREL MANPAGE

groff must render the page without a warning, and every line of
`VANDREL --help` and of each subcommand's --help (usage, option, positional,
description and example lines) must stand in the rendered page, spaces aside;
each subcommand listed by the help must have a section of its own. So a help
text that the generator would drop or mangle (a new subcommand, a new kind of
section) fails here.
"""
import re
import subprocess
import sys


def collapse(text):
    return re.sub(r"\s+", " ", text).strip()


def main():
    vandrel, page = sys.argv[1:]
    failures = []

    check = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", page], capture_output=True, text=True)
    if check.returncode != 0 or check.stderr:
        failures.append("groff warns about the page:\n" + check.stderr)

    rendered = subprocess.run(["groff", "-man", "-Tascii", "-rLL=2000n", "-P-c", "-P-b", "-P-u", page],
                              check=True, capture_output=True, text=True).stdout
    flat = collapse(rendered)
    headings = set(re.findall(r"^   (\S+)$", rendered, re.M))

    def help_of(*command):
        return subprocess.run([vandrel, *command, "--help"], check=True, capture_output=True,
                              text=True).stdout.splitlines()

    main_help = help_of()
    at = main_help.index("Subcommands:")
    commands = []
    for line in main_help[at + 1:]:
        if not line.strip():
            break
        if re.match(r"^  \S", line):
            commands.append(line.split()[0])
    if not commands:
        failures.append("no subcommand found in vandrel --help")

    for command, lines in [((), main_help[:at] + main_help[at + 1 + len(commands):])] + \
                          [((c,), help_of(c)) for c in commands]:
        name = " ".join(("vandrel",) + command)
        if command and command[0] not in headings:
            failures.append(f"{name}: no section of its own")
        skip_entry = False
        for line in lines:
            text = collapse(line)
            if not text or text in ("Options:", "Positionals:", "Subcommands:"):
                continue
            if not command and text == "Examples:":
                continue  # the page's EXAMPLES section
            if text.startswith("-h,--help") or text.startswith("Usage: vandrel [OPTIONS] [SUBCOMMAND]"):
                skip_entry = text.startswith("-h")
                continue
            if skip_entry and line.startswith(" " * 10):
                continue  # the description of --help, which a subcommand's section leaves out
            skip_entry = False
            text = re.sub(r"^Usage: ", "", text)
            # An option's names as the page writes them: "-P, --customers".
            text = re.sub(r"^(-[^ ,]+),(?=-)", r"\1, ", text)
            if text not in flat:
                failures.append(f"{name} --help: not in the man page: {text!r}")

    for f in failures:
        print("manpage: " + f, file=sys.stderr)
    if failures:
        return 1
    print(f"manpage: the help of vandrel and of its {len(commands)} subcommands is in {page}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
