"""compare() against `vandrel compare`, and the forms an observed network may take."""

import math

import networkx as nx
import numpy as np
import pytest

import vandrel
from helpers import csv_rows


@pytest.fixture(scope="module")
def observed(tmp_path_factory):
    net = next(vandrel.grow(60, 40, 500, 1, seed=3))
    path = tmp_path_factory.mktemp("observed") / "observed.txt"
    net.write(path)
    return net, path


def same(value, field):
    return (field == "" and math.isnan(value)) or (field != "" and float(field) == value)


def test_table_equals_vandrel_compare(cli, observed):
    net, path = observed
    try:
        cli("compare", "--help")
    except AssertionError:
        pytest.skip("this build of vandrel has no compare subcommand yet")
    rows = csv_rows(cli("compare", path, "-P", 60, "-A", 40, "-n", 59, "--seed", 11, "-j", 3, "-q"))
    table, null = vandrel.compare(net, 59, seed=11, jobs=2, return_null=True)
    assert list(table.columns) == list(rows[0].keys())
    assert table["measure"].tolist() == [r["measure"] for r in rows]
    for (_, mine), theirs in zip(table.iterrows(), rows):
        for column, field in theirs.items():
            if column == "measure":
                continue
            assert same(float(mine[column]), field), (mine["measure"], column)
    assert table.attrs == {"P": 60, "A": 40, "L": net.measures()["distinct_pairs"], "replicates": 59, "seed": 11,
                           "libc": "gnu"}
    # The null values are those of the very networks grow() makes.
    nodf = [n.measures()["nodf"] for n in vandrel.grow(60, 40, table.attrs["L"], 59, seed=11)]
    assert null["replicate"].tolist() == list(range(1, 60))
    assert null["nodf"].tolist() == nodf


def test_every_form_of_the_observed_network_gives_the_same_table(observed):
    net, path = observed
    want = vandrel.compare(net, 19, seed=2)
    forms = {
        "sparse": net.incidence(),
        "dense": net.incidence().toarray(),
        "boolean": net.incidence().toarray() > 0,
        "networkx": net.to_networkx(),
        "file": vandrel.read(path, 60, 40),
    }
    for name, form in forms.items():
        got = vandrel.compare(form, 19, seed=2)
        assert got.equals(want), name


def test_networkx_labels_and_order():
    # Customers are numbered in the graph's node order, whatever the labels.
    g = nx.Graph()
    g.add_nodes_from(["shop b", "shop a"], bipartite=0)
    g.add_nodes_from(["mill", "farm", "idle"], bipartite=1)
    g.add_edges_from([("mill", "shop b"), ("shop a", "farm"), ("shop b", "farm")])
    m = np.array([[1, 1, 0], [0, 1, 0]])
    assert vandrel.compare(g, 9, seed=4).equals(vandrel.compare(m, 9, seed=4))


def test_bad_observed_networks_raise():
    with pytest.raises(ValueError, match="the network has no links, so there is nothing to compare"):
        vandrel.compare(np.zeros((3, 4)), 9, seed=1)
    g = nx.Graph([(1, 2)])
    with pytest.raises(ValueError, match="bipartite 0 or 1"):
        vandrel.compare(g, 9, seed=1)
    with pytest.raises(TypeError, match="2-d array"):
        vandrel.compare(np.ones(5), 9, seed=1)
    with pytest.raises(ValueError, match="replicates must be a count from 1"):
        vandrel.compare(np.ones((2, 2)), 0, seed=1)
