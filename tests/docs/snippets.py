#!/usr/bin/env python3
"""Runs every code block of the documentation, so that none of them can rot.

    snippets.py --source DIR --vandrel PROGRAM --work DIR [PAGE...]

PAGE defaults to every page of DIR/docs (the generated ones aside) and then
README.md. Each page's blocks run in order, in a folder of the page's own
under WORK, with PROGRAM's folder first on the PATH and HOME inside WORK, so
that nothing is written outside it:

- `sh` blocks by bash -euo pipefail, `python` blocks by the interpreter of
  WORK/checkout/.venv once a block has made it (the package's install) and
  by /usr/bin/python3 before, `r` blocks by Rscript;
- a `text` block marked `<!-- output: COMMAND -->` must be what COMMAND
  prints there at that point; other `text` blocks are shown output;
- `<!-- in-source -->`: the block runs in the checkout itself (it builds or
  installs the build tree); `<!-- in-checkout -->`: in a copy of the
  checkout under WORK (it writes beside the sources);
- `<!-- run-by: PATH -->`: the test at PATH runs the block, and must name
  the page or hold the block's commands as lines of its own (.ci/run, for
  the README's test command); `<!-- cluster-test: NAME -->`: a file that the cluster tests
  write from the page and run.

Any other block (C++, CMake, ...) that no test runs is a failure, as is a
block that fails. The README, which Sphinx does not read, also has its
links checked: each relative one must name a file of the checkout, and each
#anchor a heading of its page. Every page is run; the failures are listed
at the end.
"""
import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys

RUNNABLE = {"sh", "bash", "python", "r"}
MARKER = re.compile(r"^<!-- ([a-z-]+)(?:: (.*?))? -->$")
TIMEOUT = 900


def blocks_of(path):
    """The fenced blocks of a Markdown page: (line, info, text, marker)."""
    lines = path.read_text(encoding="utf-8").split("\n")
    found, i = [], 0
    while i < len(lines):
        fence = re.match(r"^(```+)(.*)$", lines[i])
        if not fence:
            i += 1
            continue
        ticks, info = fence.group(1), fence.group(2).strip()
        start = i
        i += 1
        body = []
        while i < len(lines) and lines[i] != ticks:
            body.append(lines[i])
            i += 1
        marker = MARKER.match(lines[start - 1]) if start > 0 else None
        found.append((start + 1, info, "\n".join(body) + "\n", marker.groups() if marker else None))
        i += 1
    return found


def slug(heading):
    """The anchor a Markdown renderer (GitHub's) gives a heading."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def broken_links(path):
    """Relative links of a Markdown page that lead nowhere: (line, link)."""
    text = path.read_text(encoding="utf-8")
    prose = re.sub(r"^```.*?^```", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S | re.M)
    anchors = {slug(h) for h in re.findall(r"^#+ (.*)$", prose, re.M)}
    broken = []
    for number, line in enumerate(prose.split("\n"), 1):
        for link in re.findall(r"\]\(([^)\s]+)\)", line):
            if re.match(r"^[a-z]+:", link):
                broken.append((number, link + " (a link to another site)"))
                continue
            target, _, anchor = link.partition("#")
            if target and not (path.parent / target).exists():
                broken.append((number, link))
            elif not target and anchor not in anchors:
                broken.append((number, link))
    return broken


def copy_checkout(source, destination):
    """The checkout's files as they stand (committed or not), without what git ignores."""
    listed = subprocess.run(["git", "-C", str(source), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            check=True, capture_output=True).stdout.decode().split("\0")
    for name in filter(None, listed):
        origin = source / name
        if origin.is_file() and not origin.is_symlink():
            target = destination / name
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(origin, target)


class Runner:
    def __init__(self, source, vandrel, work):
        self.source, self.work = source, work
        self.checkout = work / "checkout"
        self.env = dict(os.environ)
        self.env["PATH"] = f"{vandrel.parent}{os.pathsep}{self.env['PATH']}"
        self.env["HOME"] = str(work / "home")
        self.env["R_LIBS"] = str(work / "R-library")
        self.env["MPLBACKEND"] = "Agg"
        self.env.pop("PYTHONPATH", None)
        for folder in ("home", "R-library"):
            (work / folder).mkdir(parents=True, exist_ok=True)
        self.failures = []
        self.ran = self.others = 0

    def python(self):
        venv = self.checkout / ".venv" / "bin" / "python"
        return str(venv) if venv.exists() else "/usr/bin/python3"

    def folder(self, kind, page_folder):
        if kind == "in-source":
            return self.source
        if kind == "in-checkout":
            if not self.checkout.exists():
                copy_checkout(self.source, self.checkout)
            return self.checkout
        return page_folder

    def run(self, command, folder, stdin=None):
        return subprocess.run(command, cwd=folder, env=self.env, input=stdin, capture_output=True, text=True,
                              timeout=TIMEOUT)

    def fail(self, where, why, result=None):
        detail = ""
        if result is not None:
            detail = f"\n--- stdout (end)\n{result.stdout[-3000:]}\n--- stderr (end)\n{result.stderr[-3000:]}"
        self.failures.append(f"{where}: {why}{detail}")

    def page(self, path):
        relative = path.relative_to(self.source).as_posix()
        page_folder = self.work / "pages" / relative.replace("/", "_")
        page_folder.mkdir(parents=True, exist_ok=True)
        for line, info, text, marker in blocks_of(path):
            where = f"{relative}:{line}"
            language = info.split()[0] if info else ""
            kind, argument = marker if marker else (None, None)
            if language.startswith("{"):
                continue  # a directive (toctree, literalinclude, ...), not a snippet
            if kind == "run-by":
                runner = self.source / argument
                if not runner.is_file():
                    self.fail(where, f"run-by names {argument}, which does not exist")
                else:
                    script = runner.read_text(encoding="utf-8", errors="replace")
                    commands = [c.strip() for c in re.split(r"&&|\n", re.sub(r"#.*", "", text)) if c.strip()]
                    held = commands and all(c in script.split("\n") for c in commands)
                    if path.name not in script and not held:
                        self.fail(where, f"{argument} neither reads {path.name} nor runs this block's commands")
                self.others += 1
                continue
            if kind == "cluster-test":
                users = [f for f in (self.source / "tests" / "cluster").iterdir()
                         if f.is_file() and re.search(rf"\b{re.escape(argument)}\b", f.read_text(errors="replace"))]
                if not users:
                    self.fail(where, f"no cluster test writes the block {argument}")
                self.others += 1
                continue
            folder = self.folder(kind, page_folder)
            if language == "text":
                if kind == "output":
                    result = self.run(["bash", "-euo", "pipefail", "-c", argument], folder)
                    self.ran += 1
                    if result.returncode != 0:
                        self.fail(where, f"the output's command `{argument}` failed", result)
                    elif result.stdout != text:
                        self.fail(where, f"`{argument}` prints something else than the block shows:\n"
                                         f"{result.stdout[:3000]}")
                continue
            if language not in RUNNABLE:
                self.fail(where, f"a {language or 'plain'} block that no test runs (mark it run-by, or make it text)")
                continue
            if language in ("sh", "bash"):
                command = ["bash", "-euo", "pipefail", "-s"]
            elif language == "python":
                command = [self.python(), "-"]
            else:
                command = ["Rscript", "-"]
            try:
                result = self.run(command, folder, stdin=text)
            except subprocess.TimeoutExpired:
                self.fail(where, f"still running after {TIMEOUT} s")
                continue
            self.ran += 1
            if result.returncode != 0:
                self.fail(where, f"the {language} block ended with status {result.returncode}", result)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, type=pathlib.Path)
    parser.add_argument("--vandrel", required=True, type=pathlib.Path)
    parser.add_argument("--work", required=True, type=pathlib.Path)
    parser.add_argument("pages", nargs="*", type=pathlib.Path)
    args = parser.parse_args()
    source = args.source.resolve()
    pages = [p.resolve() for p in args.pages] or (
        sorted(p for p in (source / "docs").rglob("*.md") if "_generated" not in p.parts) + [source / "README.md"])
    runner = Runner(source, args.vandrel.resolve(), args.work.resolve())
    for page in pages:
        runner.page(page)
        if page.name == "README.md":
            for line, link in broken_links(page):
                runner.fail(f"{page.relative_to(source).as_posix()}:{line}", f"the link {link} leads nowhere")
    for failure in runner.failures:
        print("snippets: " + failure, file=sys.stderr)
    print(f"snippets: {len(pages)} pages, {runner.ran} blocks run here, {runner.others} run by other tests, "
          f"{len(runner.failures)} failures")
    return 1 if runner.failures else 0


if __name__ == "__main__":
    sys.exit(main())
