"""The README's "From Python" snippets run as a notebook user would run them."""

import os
import re

import pytest

from conftest import ROOT


def snippets():
    text = (ROOT / "README.md").read_text()
    section = text[text.index("## From Python\n"):]
    section = section[:section.index("\n## ", 1)]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    # The cluster of machines needs a scheduler that this machine does not run.
    return [b for b in blocks if "tcp://HOST" not in b]


def test_snippets_run_in_order(tmp_path, monkeypatch):
    import matplotlib

    matplotlib.use("Agg")
    monkeypatch.chdir(tmp_path)
    blocks = snippets()
    assert len(blocks) == 4
    namespace = {}
    for block in blocks:
        exec(compile(block, "README.md", "exec"), namespace)
    assert (tmp_path / "matrix[1].txt").stat().st_size > 0
    assert (tmp_path / "nodf_null.png").read_bytes()[:4] == b"\x89PNG"
    assert len(namespace["table"]) == 150  # the sweep: 3 points of 50 replicates
    assert str(namespace["net"]) == "<vandrel.Network replicate=1, P=100, A=50, links=798>"
