"""compare() with the standard null models, against `vandrel compare --null-model` on vegan's sipoo and dune."""

import json
import math
import shlex

import numpy as np
import pandas as pd
import pytest

import vandrel
from conftest import ROOT
from helpers import csv_rows

DATA = ROOT / "docs" / "examples" / "data"
SIPOO, DUNE = DATA / "sipoo.csv", DATA / "dune.csv"
STATISTICS = ["observed", "replicates", "null_mean", "null_sd", "z", "at_or_above", "at_or_below", "p_two_sided",
              "q2.5", "q50", "q97.5"]


def same(value, field):
    return (field == "" and math.isnan(value)) or (field != "" and float(field) == value)


def assert_same_rows(frame, rows, label):
    """A DataFrame equals the command line's CSV, column for column, value for value."""
    assert list(frame.columns) == list(rows[0].keys()), label
    assert len(frame) == len(rows), label
    for (_, mine), theirs in zip(frame.iterrows(), rows):
        for column, field in theirs.items():
            if column in ("null_model", "measure"):
                assert mine[column] == field, (label, column)
            else:
                assert same(float(mine[column]), field), (label, mine.get("null_model"), mine["measure"], column)


def cli_words(kwargs):
    """compare()'s keyword arguments as `vandrel compare` options."""
    words = []
    models = kwargs.get("null_model")
    if models is not None:
        words += ["--null-model", models if isinstance(models, str) else ",".join(models)]
    for key, option in (("burn_in", "--burn-in"), ("thin", "--thin"), ("alternative", "--alternative"),
                        ("L", "-L")):
        if key in kwargs:
            words += [option, kwargs[key]]
    if kwargs.get("counts"):
        words.append("--counts")
    return words


# Webs, null models and options: every null on a real web, one-sided tests,
# curveball's trades given, r2dtable on counts, assembly beside the others.
CASES = [
    ("sipoo, every binary null", SIPOO, dict(null_model=["assembly", "r00", "r0", "c0", "curveball"])),
    ("sipoo, curveball's trades, greater", SIPOO,
     dict(null_model="curveball", burn_in=40, thin=3, alternative="greater")),
    ("dune as counts, every null, less", DUNE, dict(null_model=list(vandrel.NULL_MODELS), counts=True,
                                                    alternative="less")),
    ("dune 0/1, a comma list, assembly's L", DUNE, dict(null_model="c0,assembly", L=150)),
    ("sipoo, assembly alone, one-sided", SIPOO, dict(null_model="assembly", alternative="less")),
]


@pytest.mark.parametrize("label,path,kwargs", CASES, ids=[c[0] for c in CASES])
def test_tables_and_null_values_equal_the_command_lines(cli, tmp_path, label, path, kwargs):
    null_csv = tmp_path / "null.csv"
    rows = csv_rows(cli("compare", path, "-n", 60, "--seed", 5, "-q", "--null", null_csv, *cli_words(kwargs)))
    got = vandrel.compare(path, 60, seed=5, jobs=3, **kwargs)
    assert_same_rows(got, rows, label)
    assert list(got.columns) == ["null_model", "measure", *STATISTICS, "p"]
    # A matrix in memory (here the file's cells) gives the same table as its file.
    cells = pd.read_csv(path, index_col=0).to_numpy()
    assert got.equals(vandrel.compare(cells, 60, seed=5, **kwargs)), label
    # The null values: those of --null, replicate by replicate, model by
    # model (with the assembly null alone, --null is the plain run's summary).
    null_rows = csv_rows(null_csv.read_text())
    assert len(got.null) == len(null_rows) == 60 * len(got.null_models)
    assert list(got.null.columns) == ["null_model", "replicate", *got.measure.unique()]
    for (_, mine), theirs in zip(got.null.iterrows(), null_rows):
        assert mine["null_model"] == theirs.get("null_model", "assembly"), label
        assert mine["replicate"] == int(theirs["replicate"]), label
        for measure in got.measure.unique():
            assert same(float(mine[measure]), theirs[measure]), (label, measure)


def test_the_printed_command_gives_the_same_table_and_the_json_the_same_null(cli):
    got = vandrel.compare(SIPOO, 40, seed=8, null_model=["curveball", "assembly", "r0"], alternative="greater")
    text = repr(got)
    heading, table = text.split("\n\n", 1)
    lines = heading.splitlines()
    assert lines[0] == "vandrel compare: a web of 18 customers x 50 suppliers, 40 replicates of each null model, seed 8"
    assert lines[1] == ("null models: curveball (burn-in 1800, thin 90 trades), "
                        "assembly (vandrel -P 18 -A 50 -L 201 --seed 8 -n 40), r0")
    assert lines[2] == "alternative: greater"
    assert lines[3] == "command: " + got.command
    # The table as text: a row per model and measure, with the values of the DataFrame.
    shown = table.splitlines()
    assert shown[0].split() == ["null_model", "measure", "observed", "null_mean", "null_sd", "z", "p"]
    nodf = next(line.split() for line in shown if line.split()[1:3] == ["r0", "nodf"])
    row = got[(got.null_model == "r0") & (got.measure == "nodf")].iloc[0]
    assert float(nodf[3]) == pytest.approx(row["observed"], rel=1e-5)
    assert float(nodf[6]) == pytest.approx(row["z"], rel=1e-5)
    assert "at_or_above" in shown[-1] and ".to_frame()" in shown[-1]
    # The command, run, gives this table; its --json says the chain's trades.
    words = shlex.split(got.command)
    assert words[:3] == ["vandrel", "compare", str(SIPOO)]
    assert_same_rows(got, csv_rows(cli(*words[1:], "-q")), "the printed command")
    j = json.loads(cli(*words[1:], "-q", "--json"))
    assert [m["null_model"] for m in j["null_models"]] == got.null_models == ["curveball", "assembly", "r0"]
    assert (j["null_models"][0]["burn_in"], j["null_models"][0]["thin"]) == (got.burn_in, got.thin) == (1800, 90)
    assert got.grow_command == j["null"]["command"]
    assert got.seed == j["null"]["seed"] == 8


def test_the_dataframe_and_its_parts():
    got = vandrel.compare(DUNE, 30, seed=2, null_model=["r00", "c0"])
    assert isinstance(got, vandrel.Comparison) and isinstance(got, pd.DataFrame)
    assert got.attrs == {"P": 20, "A": 30, "L": 197, "replicates": 30, "seed": 2, "libc": "gnu"}
    assert got.null_models == ["r00", "c0"] and got.alternative == "two-sided"
    assert got.burn_in is None and got.thin is None and got.grow_command is None
    # A selection is a plain DataFrame, printed as pandas prints it.
    part = got[got.measure == "nodf"]
    assert type(part) is pd.DataFrame and part["null_model"].tolist() == ["r00", "c0"]
    assert repr(part) == repr(pd.DataFrame(part))
    frame = got.to_frame()
    assert type(frame) is pd.DataFrame and frame.equals(pd.DataFrame(got)) and frame.attrs == got.attrs
    # What each null holds fixed does not vary: r00 the links, c0 also the supplier degrees.
    fixed = got[got.null_sd == 0].groupby("null_model")["measure"].apply(set)
    assert {"links", "connectance"} <= fixed["r00"]
    assert {"links", "max_supplier_degree", "sd_supplier_degree"} <= fixed["c0"]
    assert "max_supplier_degree" not in fixed["r00"]
    assert list(got.null.columns[:2]) == ["null_model", "replicate"]
    assert got.null.groupby("null_model")["replicate"].apply(list).to_dict() == {
        "r00": list(range(1, 31)), "c0": list(range(1, 31))}
    # The default call keeps the one-null table and null of before.
    plain, null = vandrel.compare(DUNE, 30, seed=2, return_null=True)
    assert list(plain.columns) == ["measure", *STATISTICS]
    assert list(null.columns[:2]) == ["replicate", "links"] and null.equals(plain.null)
    assert repr(plain).startswith("vandrel compare: a web of 20 customers x 30 suppliers")


def test_a_path_reads_as_the_command_line_reads_it(cli, tmp_path):
    net = next(vandrel.grow(30, 20, 120, 1, seed=4))
    path = tmp_path / "web.txt"
    net.write(path)
    rows = csv_rows(cli("compare", path, "-P", 30, "-n", 25, "--seed", 3, "-q", "--null-model", "r0,assembly"))
    assert_same_rows(vandrel.compare(path, 25, seed=3, P=30, null_model=["r0", "assembly"]), rows, "edge list")
    assert_same_rows(vandrel.compare(str(path), 25, seed=3, P=30, null_model="r0,assembly"), rows, "str")
    assert vandrel.compare(path, 25, seed=3, P=30).equals(vandrel.compare(net, 25, seed=3))
    # More customers than the matrix has: unlinked ones, as -P adds them.
    rows = csv_rows(cli("compare", SIPOO, "-P", 25, "-n", 10, "--seed", 1, "-q"))
    assert_same_rows(vandrel.compare(SIPOO, 10, seed=1, P=25), rows, "-P 25")


def cli_refusal(cli, *args):
    with pytest.raises(AssertionError) as failed:
        cli("compare", *args, "-n", 5, "--seed", 1, "-q")
    return str(failed.value).split("): vandrel: ", 1)[1].strip()


# (compare()'s arguments, the command line's, the option names the
# command line's message uses for them).
REFUSALS = [
    (dict(null_model="r01"), ["--null-model", "r01"], {"--null-model": "null_model"}),
    (dict(null_model=["r00", "c0", "r00"]), ["--null-model", "r00,c0,r00"], {"--null-model": "null_model"}),
    (dict(null_model=["r00", "r00"]), ["--null-model", "r00", "--null-model", "r00"], {"--null-model": "null_model"}),
    (dict(null_model="r00", burn_in=10), ["--null-model", "r00", "--burn-in", 10],
     {"--burn-in": "burn_in", "--null-model": "null_model"}),
    (dict(thin=10), ["--thin", 10], {"--thin": "thin", "--null-model": "null_model"}),
    (dict(null_model="c0", L=50), ["--null-model", "c0", "-L", 50], {"-L": "L", "--null-model": "null_model"}),
    (dict(alternative="two_sided"), ["--alternative", "two_sided"], {"--alternative": "alternative"}),
    (dict(null_model="r2dtable"), ["--null-model", "r2dtable"], {}),
]


@pytest.mark.parametrize("kwargs,args,names", REFUSALS, ids=[" ".join(map(str, r[1])) for r in REFUSALS])
def test_refusals_have_the_command_lines_words(cli, kwargs, args, names):
    words = cli_refusal(cli, SIPOO, *args)
    for option, argument in names.items():
        words = words.replace(option, argument)
    for observed in (SIPOO, pd.read_csv(SIPOO, index_col=0).to_numpy()):
        with pytest.raises(ValueError) as refused:
            vandrel.compare(observed, 5, seed=1, **kwargs)
        message = str(refused.value)
        if isinstance(observed, np.ndarray):  # the web is named for the argument, not the file
            message = message.replace("observed: ", f"{SIPOO}: ")
        assert message == words


def test_bad_arguments_of_a_path_and_of_the_null():
    with pytest.raises(FileNotFoundError, match="No such file or directory: '.*nope.csv'"):  # as read() says it
        vandrel.compare(ROOT / "nope.csv", 5, seed=1)
    with pytest.raises(TypeError, match="P, A, format and header are for a file path"):
        vandrel.compare(np.ones((3, 3)), 5, seed=1, P=4)
    with pytest.raises(TypeError, match="null_model must be a name or a list of names of assembly, r00"):
        vandrel.compare(SIPOO, 5, seed=1, null_model=3)
    with pytest.raises(ValueError, match="burn_in must be 0 or more trades, got -1"):
        vandrel.compare(SIPOO, 5, seed=1, null_model="curveball", burn_in=-1)
    with pytest.raises(ValueError, match="thin must be 1 or more trades, got 0"):
        vandrel.compare(SIPOO, 5, seed=1, null_model="curveball", thin=0)


def test_the_example_on_sipoo_and_dune_gives_the_command_lines_tables(cli, tmp_path, monkeypatch, capsys):
    """docs/examples/compare_nulls.py, run as a script: every null model, each table that of its command."""
    import runpy
    import sys

    import matplotlib

    matplotlib.use("Agg")
    picture = tmp_path / "nulls.png"
    monkeypatch.setattr(sys, "argv", ["compare_nulls.py", str(picture)])
    namespace = runpy.run_path(str(ROOT / "docs" / "examples" / "compare_nulls.py"), run_name="__main__")
    results = namespace["results"]
    assert {m for t in results.values() for m in t.null_models} == set(vandrel.NULL_MODELS)
    out = capsys.readouterr().out
    for name, table in results.items():
        assert f"== {name}\n{table.heading()}\n" in out
        assert_same_rows(table, csv_rows(cli(*shlex.split(table.command)[1:], "-q")), name)
    # The grid: "fixed" where a null holds the measure (connectance under r00), z elsewhere.
    sipoo = out.split("== dune")[0]
    nodf = next(line.split() for line in sipoo.splitlines() if line.startswith("nodf "))
    row = results["sipoo"].set_index(["null_model", "measure"]).loc[("r00", "nodf")]
    assert nodf[2] == f"{row['z']:.2f}"
    assert next(line for line in sipoo.splitlines() if line.startswith("connectance ")).split()[2:] == ["fixed"] * 4
    assert picture.read_bytes()[:4] == b"\x89PNG"
