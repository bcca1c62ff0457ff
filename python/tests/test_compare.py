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


# Visits of five bees to four plants: counts, some above 1.
VISITS = np.array([[3, 0, 1, 0], [0, 2, 0, 1], [1, 0, 0, 4], [0, 0, 2, 0], [5, 1, 0, 0]])


def write_matrix(path, m):
    """m as R's write.csv writes a matrix with dimnames."""
    lines = [",".join(['""'] + [f'"plant{j + 1}"' for j in range(m.shape[1])])]
    lines += [",".join([f'"bee{i + 1}"'] + [str(v) for v in row]) for i, row in enumerate(m.tolist())]
    path.write_text("\n".join(lines) + "\n")


def assert_same_table(table, rows):
    assert list(table.columns) == list(rows[0].keys())
    assert table["measure"].tolist() == [r["measure"] for r in rows]
    for (_, mine), theirs in zip(table.iterrows(), rows):
        for column, field in theirs.items():
            if column != "measure":
                assert same(float(mine[column]), field), (mine["measure"], column)


def test_a_matrix_of_counts_gives_the_command_lines_table_with_and_without_counts(cli, tmp_path):
    import scipy.sparse

    path = tmp_path / "visits.csv"
    write_matrix(path, VISITS)
    forms = {"dense": VISITS, "float": VISITS.astype(float), "csr": scipy.sparse.csr_matrix(VISITS),
             "coo": scipy.sparse.coo_matrix(VISITS)}
    tables = {}
    for counts in (False, True):
        rows = csv_rows(cli("compare", path, "--seed", 7, "-n", 50, "-q", *(["--counts"] if counts else [])))
        for name, form in forms.items():
            table = vandrel.compare(form, 50, seed=7, counts=counts)
            assert_same_table(table, rows)
            assert table.attrs["L"] == 9, name  # the null grows the distinct links either way
        tables[counts] = rows
    links = {counts: next(r for r in rows if r["measure"] == "links")["observed"] for counts, rows in tables.items()}
    assert links == {False: "9", True: "20"}


def test_nan_and_infinity_are_refused_with_the_command_lines_words(cli, tmp_path):
    import scipy.sparse

    for bad, words in ((np.nan, "holds NA or NaN, which is no number of links"),
                       (np.inf, "holds inf, which is no number of links")):
        m = VISITS.astype(float)
        m[1, 2] = bad
        path = tmp_path / "bad.csv"
        write_matrix(path, m)
        with pytest.raises(AssertionError) as failed:
            cli("compare", path, "--seed", 1, "-n", 5, "-q")
        assert f"cell '{m[1, 2]}' (row 'bee2', column 'plant3') {words}" in str(failed.value)
        for form in (m, scipy.sparse.csr_matrix(m)):
            for counts in (False, True):
                with pytest.raises(ValueError) as refused:
                    vandrel.compare(form, 5, seed=1, counts=counts)
                assert str(refused.value) == f"observed: row 2, column 3 (counted from 1) {words}"
    with pytest.raises(ValueError, match=r"row 1, column 1 \(counted from 1\) holds 0.5, which is no whole number"):
        vandrel.compare(np.array([[0.5, 1.0]]), 5, seed=1, counts=True)


def test_a_huge_sparse_matrix_is_a_memory_error_before_it_is_allocated():
    # One link in a 2e9 x 1e8 matrix: its network alone would be 16 GB of
    # row offsets. Under a 4 GB address-space limit the refusal must come
    # before any of it is allocated.
    script = """
import resource, sys
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
import scipy.sparse, vandrel
m = scipy.sparse.coo_matrix(([1.0], ([0], [0])), shape=(2000000000, 100000000))
try:
    vandrel.compare(m, 9, seed=1)
except MemoryError as e:
    print("MemoryError:", e)
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""
    import subprocess
    import sys

    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    message, peak_kib = done.stdout.strip().splitlines()
    assert message.startswith("MemoryError: null replicates of this size (P = 2000000000, A = 100000000, L = 1)"), message
    assert "need about" in message and "ulimit -v" in message, message
    assert int(peak_kib) < 1 << 20, "more than 1 GiB taken before the refusal"
