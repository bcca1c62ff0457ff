"""Reference pages made from the sources when the documentation is built.

- _generated/r/TOPIC.md: each help page of the R package (r/man/*.Rd), as R
  itself renders it to text (tools::Rd2txt, by rd2txt.R);
- _generated/cpp/ROOM.md: each installed header of a library room
  (ROOM/include/vandrel/ROOM/*.hpp), its opening comment as prose and the
  header itself below it.

So the R reference and the C++ API are the ones the packages install, and
cannot drift from them. A file is rewritten only when its text changes.
"""
import pathlib
import re
import subprocess

# The rooms whose headers are installed, lowest first (cmake/VandrelInstall.cmake).
ROOMS = {
    "platform": "The operating-system layer: files, locks, durability, memory, cores and terminals, "
                "one implementation per system.",
    "random": "The random library: the RNG class, the C library generators, the correctly rounded "
              "exp, log and pow, and the clock.",
    "simulation": "The state of a replicate, the model, and the run engine with its sinks.",
    "files": "Every network file form: writers, readers, names and exclusive output files.",
    "analysis": "Measures, NODF, the comparison with a null model, and pictures.",
    "run": "One request, one run: policies, manifests, plans, shards, sweeps and the sinks that write.",
}

MARKDOWN_SPECIAL = re.compile(r"([\\`*_\[\]<>|#~{}$])")


def _write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    if not path.exists() or path.read_text(encoding="utf-8") != text:
        path.write_text(text, encoding="utf-8")


def _escape(text):
    return MARKDOWN_SPECIAL.sub(r"\\\1", text)


def r_pages(docs, out):
    man = docs.parent / "r" / "man"
    rendered = subprocess.run(["Rscript", str(docs / "_ext" / "rd2txt.R"), *sorted(map(str, man.glob("*.Rd")))],
                              check=True, capture_output=True, text=True).stdout
    pages = rendered.split("\f")[1:]
    if not pages:
        raise RuntimeError("rd2txt.R rendered no help page of r/man")
    names = set()
    for page in pages:
        name, title, body = page.split("\n", 2)
        names.add(name)
        _write(out / "r" / f"{name}.md",
               f"# `{name}`: {_escape(title)}\n\n"
               f"From `r/man/{name}.Rd`, as `?{name}` shows it in R.\n\n"
               f"```text\n{body.rstrip()}\n```\n")
    for stale in (out / "r").glob("*.md"):
        if stale.stem not in names:
            stale.unlink()


def header_page(room, summary, docs):
    folder = docs.parent / room / "include" / "vandrel" / room
    lines = [f"# vandrel::{room}", "", _escape(summary), "",
             f"CMake target `vandrel::{room}`; headers `#include \"vandrel/{room}/NAME.hpp\"`.", ""]
    for header in sorted(folder.glob("*.hpp")):
        text = header.read_text(encoding="utf-8").split("\n")
        at = 1 if text and text[0].startswith("#pragma once") else 0
        comment = []
        while at < len(text) and text[at].startswith("//"):
            comment.append(text[at][2:].strip())
            at += 1
        prose = "\n".join(comment).strip()
        lines += [f"## `vandrel/{room}/{header.name}`", ""]
        if prose:
            for paragraph in re.split(r"\n\s*\n", prose):
                lines += [_escape(" ".join(paragraph.split())), ""]
        relative = pathlib.Path("..", "..", "..", room, "include", "vandrel", room, header.name)
        lines += ["```{literalinclude} " + relative.as_posix(), ":language: cpp",
                  f":lines: {at + 1}-", "```", ""]
    return "\n".join(lines)


def make_pages(app):
    docs = pathlib.Path(app.srcdir)
    out = docs / "_generated"
    r_pages(docs, out)
    for room, summary in ROOMS.items():
        _write(out / "cpp" / f"{room}.md", header_page(room, summary, docs))


def setup(app):
    app.connect("builder-inited", make_pages)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
