"""compare() split into shards on a real Dask cluster of two worker processes: the table and the null
values of the call on one machine and of `vandrel compare`, and of its shards merged by `vandrel merge`."""

import pickle

import numpy as np
import pandas as pd
import pytest

import vandrel
from helpers import csv_rows
from test_compare_nulls import DUNE, SIPOO, assert_same_rows, cli_words, same


@pytest.fixture(scope="module")
def client():
    from distributed import Client, LocalCluster

    # Two worker processes of one thread each, shut down however the tests end.
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                      scheduler_port=0, silence_logs=40) as cluster, Client(cluster) as c:
        yield c


# Webs, null models, replicates and shards: shards of uneven sizes, one
# replicate each (curveball's chain carried across every one), assembly alone
# (its --null the run's summary), r2dtable on counts.
CASES = [
    ("sipoo, every binary null, greater", SIPOO, 41, 4,
     dict(null_model=["assembly", "r00", "r0", "c0", "curveball"], alternative="greater")),
    ("dune as counts, r2dtable and curveball's trades, less", DUNE, 23, 23,
     dict(null_model=["r2dtable", "curveball", "assembly"], counts=True, burn_in=50, thin=7, alternative="less")),
    ("sipoo, assembly alone", SIPOO, 30, 7, dict()),
    ("dune 0/1, c0 and assembly's L", DUNE, 19, 5, dict(null_model="c0,assembly", L=150)),
]


@pytest.mark.parametrize("label,path,n,shards,kwargs", CASES, ids=[c[0] for c in CASES])
def test_the_cluster_gives_the_one_machine_table_and_null(client, cli, tmp_path, label, path, n, shards, kwargs):
    before = {t["key"] for t in client.get_task_stream()}
    got = vandrel.compare(path, n, seed=11, client=client, shards=shards, **kwargs)
    ran = {t["key"]: t["worker"] for t in client.get_task_stream()
           if t["key"].startswith("compare_shard") and t["key"] not in before}
    assert len(ran) == shards, label
    assert len(set(ran.values())) == 2, label  # both worker processes drew shards
    one = vandrel.compare(path, n, seed=11, **kwargs)
    assert got.equals(one), label
    assert got.null.equals(one.null), label
    assert (got.attrs, got.command, got.null_models, got.burn_in, got.thin) == (
        one.attrs, one.command, one.null_models, one.burn_in, one.thin), label
    # The command line's table and --null file of the same call.
    null_csv = tmp_path / "null.csv"
    rows = csv_rows(cli("compare", path, "-n", n, "--seed", 11, "-q", "--null", null_csv, *cli_words(kwargs)))
    assert_same_rows(got, rows, label)
    null_rows = csv_rows(null_csv.read_text())
    assert len(got.null) == len(null_rows) == n * len(got.null_models)
    for (_, mine), theirs in zip(got.null.iterrows(), null_rows):
        assert mine["replicate"] == int(theirs["replicate"]), label
        for measure in got.measure.unique():
            assert same(float(mine[measure]), theirs[measure]), (label, measure)


def test_the_shards_of_the_command_line_merged_give_the_same_table(client, cli, tmp_path):
    kwargs = dict(null_model=["curveball", "r0", "assembly"], alternative="greater")
    for k in (1, 2, 3):
        cli("compare", SIPOO, "-n", 17, "--seed", 3, "-q", "--shard", f"{k}/3", "--null", tmp_path / "null.csv",
            *cli_words(kwargs))
    merged = csv_rows(cli("merge", "--compare", tmp_path / "null.csv"))
    got = vandrel.compare(SIPOO, 17, seed=3, client=client, shards=5, **kwargs)
    assert_same_rows(got, merged, "vandrel merge --compare")


def test_every_form_of_the_web_and_shards_here(client):
    """A matrix, a Network and a networkx graph travel to the workers; without a client the shards run here."""
    cells = pd.read_csv(SIPOO, index_col=0).to_numpy()
    net = vandrel.read(SIPOO)
    graph = net.to_networkx()
    kwargs = dict(null_model=["r00", "curveball"], seed=4)
    one = vandrel.compare(cells, 25, **kwargs)
    for web in (cells, net, graph):
        assert vandrel.compare(web, 25, client=client, shards=3, **kwargs).equals(one), type(web)
    for shards in (1, 6, 25):
        here = vandrel.compare(cells, 25, shards=shards, return_null=True, **kwargs)
        assert here[0].equals(one) and here[1].equals(one.null), shards
    # The default: one shard per worker thread.
    assert vandrel.compare(SIPOO, 25, client=client, **kwargs).equals(vandrel.compare(SIPOO, 25, **kwargs))


def test_a_shard_pickles_with_its_null_values_exactly():
    options = vandrel._vandrel.compare_options(12, 5, "gnu", 1, None, False, ["r0", "curveball"], None, None,
                                               "less", range=(4, 9))
    shard = vandrel._vandrel.compare_network(vandrel.read(SIPOO)._core, options)
    assert shard.range == (4, 9)
    back = pickle.loads(pickle.dumps(shard))
    assert back.range == (4, 9)
    # Joined with the other shards, the pickled one gives the whole call.
    parts = [vandrel._vandrel.compare_network(vandrel.read(SIPOO)._core, vandrel._vandrel.compare_options(
        12, 5, "gnu", 1, None, False, ["r0", "curveball"], None, None, "less", range=r)) for r in ((1, 3), (10, 12))]
    whole = vandrel._vandrel.compare_network(vandrel.read(SIPOO)._core, vandrel._vandrel.compare_options(
        12, 5, "gnu", 1, None, False, ["r0", "curveball"], None, None, "less"))
    merged = vandrel._vandrel.merge_compare([parts[1], back, parts[0]])
    assert merged["table"] == whole["table"]
    for (name, values), (whole_name, whole_values) in zip(merged["null"], whole["null"]):
        assert name == whole_name and values.keys() == whole_values.keys()
        for k in values:
            assert np.array_equal(values[k], whole_values[k], equal_nan=True), (name, k)


def test_shards_that_are_not_one_whole_call_are_refused():
    core = vandrel.read(SIPOO)._core

    def shard(first, last, seed=5, models=("r0",)):
        options = vandrel._vandrel.compare_options(12, seed, "gnu", 1, None, False, list(models), None, None,
                                                   "two-sided", range=(first, last))
        return vandrel._vandrel.compare_network(core, options)

    cases = [
        ([shard(1, 5), shard(8, 12)], "merge: replicates 6 to 7 are in no shard"),
        ([shard(1, 5), shard(6, 10)], "merge: replicates 11 to 12 are in no shard"),
        ([shard(1, 6), shard(5, 12)], "merge: replicate 5 is in more than one shard"),
        ([shard(1, 6), shard(7, 12, seed=6)], "merge: the shards are of different compare calls"),
        ([shard(1, 6), shard(7, 12, models=("c0",))], "merge: the shards are of different compare calls"),
        ([], "merge: no shards to merge"),
    ]
    for parts, message in cases:
        with pytest.raises(ValueError) as refused:
            vandrel._vandrel.merge_compare(parts)
        assert str(refused.value) == message


def test_refusals(client):
    with pytest.raises(ValueError, match=r"^seed: the shards of one call \(client= or shards=\) draw from one seed; "
                                         r"give seed$"):
        vandrel.compare(SIPOO, 10, client=client)
    with pytest.raises(ValueError, match="^seed: the shards of one call"):
        vandrel.compare(SIPOO, 10, shards=2)
    with pytest.raises(ValueError, match=r"^shards must be a count from 1 to the 10 replicates, got 11$"):
        vandrel.compare(SIPOO, 10, seed=1, shards=11)
    with pytest.raises(TypeError, match="^shards must be a whole number"):
        vandrel.compare(SIPOO, 10, seed=1, shards=2.5)
    with pytest.raises(TypeError, match="^client must be a distributed.Client"):
        vandrel.compare(SIPOO, 10, seed=1, client="tcp://HOST:8786")
    # Options are refused here, with the words of the call on one machine.
    cells = pd.read_csv(SIPOO, index_col=0).to_numpy()
    for kwargs in (dict(null_model="r01"), dict(null_model="c0", L=50), dict(thin=3)):
        with pytest.raises(ValueError) as here:
            vandrel.compare(cells, 10, seed=1, **kwargs)
        with pytest.raises(ValueError) as there:
            vandrel.compare(cells, 10, seed=1, client=client, **kwargs)
        assert str(there.value) == str(here.value), kwargs
    # What a worker refuses comes back with the words of the call on one machine, the file named.
    for observed, name in ((SIPOO, str(SIPOO)), (pd.read_csv(SIPOO, index_col=0).to_numpy(), "observed")):
        with pytest.raises(ValueError) as here:
            vandrel.compare(observed, 10, seed=1, null_model="r2dtable")
        with pytest.raises(ValueError) as there:
            vandrel.compare(observed, 10, seed=1, null_model="r2dtable", client=client, shards=2)
        assert str(there.value) == str(here.value)
        assert str(there.value).startswith(name + ": null model r2dtable draws tables of counts")
    # A file the driver cannot read fails here, before any task.
    with pytest.raises(ValueError, match="-P 10 is below the 18 customers"):
        vandrel.compare(SIPOO, 10, seed=1, P=10, client=client)
