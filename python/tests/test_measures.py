"""Network.measures(measures=...): the columns of `--measures`, with the command line's values and refusals."""

import os
import pickle
import subprocess

import pytest

import vandrel
from conftest import ROOT
from helpers import assert_same_row, csv_rows

LIST = ("sizes,links,degrees,nodf,growth,temperature,checkerboards,discrepancy,spectral_radius,modularity,"
        "wnodf,h2prime,dprime,wmodularity")

EDGES = "P  A\n1   5\n1   5\n1   5\n1   6\n1   7\n2   5\n2   6\n2   6\n3   5\n3   8\n4   5\n"
MATRIX = ",s1,s2,s3,s4\nc1,3,1,1,0\nc2,1,2,0,0\nc3,1,0,0,1\nc4,1,0,0,0\n"


def cli_error(*args):
    """The command line's message for a refused command, without its 'vandrel: ' prefix."""
    binary = os.environ.get("VANDREL_CLI") or str(ROOT / "build" / "default" / "app" / "vandrel")
    done = subprocess.run([binary, *map(str, args)], capture_output=True, text=True, timeout=60)
    assert done.returncode == 2, done.stderr
    assert done.stderr.startswith("vandrel: ")
    return done.stderr[len("vandrel: "):].rstrip("\n")


def test_grown_networks_give_the_run_summary_columns(cli, tmp_path):
    cli("-P", 40, "-A", 25, "-L", 200, "-n", 3, "--seed", 5, "-q", "-o", tmp_path, "--summary",
        tmp_path / "s.csv", "--measures", LIST)
    rows = csv_rows((tmp_path / "s.csv").read_text())
    nets = list(vandrel.grow(40, 25, 200, 3, seed=5))
    for net, row in zip(nets, rows):
        got = net.measures(measures=LIST)
        assert list(got) == list(row)[1:]
        assert_same_row(got, row)
        assert isinstance(got["modules"], int) and isinstance(got["modularity"], float)
    assert nets[0].measures(LIST.split(",")) == nets[0].measures(LIST)
    assert nets[0].measures("default") == nets[0].measures()


def test_files_give_summarize_columns_and_matrices_need_counts(cli, tmp_path):
    (tmp_path / "web.txt").write_text(EDGES)
    (tmp_path / "web.csv").write_text(MATRIX)
    row = csv_rows(cli("summarize", "-P", 4, "--measures", LIST, tmp_path / "web.txt"))[0]
    edges = vandrel.read(tmp_path / "web.txt", 4)
    assert_same_row(edges.measures(LIST), row)
    counted = vandrel.read(tmp_path / "web.csv", counts=True)
    assert counted.measures(LIST) == edges.measures(LIST)

    as_links = vandrel.read(tmp_path / "web.csv")
    assert as_links.measures("nodf,modularity") == edges.measures("nodf,modularity")
    with pytest.raises(ValueError) as error:
        as_links.measures("nodf,h2prime,wnodf")
    message = cli_error("summarize", "--measures", "nodf,h2prime,wnodf", tmp_path / "web.csv")
    assert message == f"{tmp_path / 'web.csv'}: " + str(error.value).replace("counts=True", "--counts")
    # A pickled network still knows that it holds links, not counts.
    with pytest.raises(ValueError, match="wnodf needs the web's counts"):
        pickle.loads(pickle.dumps(as_links)).measures("wnodf")
    assert pickle.loads(pickle.dumps(counted)).measures("wnodf") == counted.measures("wnodf")


def test_unknown_names_are_refused_in_the_command_lines_words(tmp_path):
    (tmp_path / "web.txt").write_text(EDGES)
    net = vandrel.read(tmp_path / "web.txt", 4)
    for wrong in ("nodf,nestedness", "nodf,,temperature", ""):
        with pytest.raises(ValueError) as error:
            net.measures(wrong)
        assert "--" + str(error.value) == cli_error("summarize", "-P", 4, "--measures", wrong, tmp_path / "web.txt")
    with pytest.raises(ValueError, match='"nestedness" is not a measure; the measures are default, sizes'):
        net.measures(["nodf", "nestedness"])
    for wrong in (5, ["nodf", 3], {"nodf"}):
        with pytest.raises(TypeError, match="measures must be a comma list or a sequence of names"):
            net.measures(wrong)
