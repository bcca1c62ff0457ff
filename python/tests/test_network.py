"""Network, read() and the graph conversions against the command line's files and summaries."""

import pickle

import networkx as nx
import numpy as np
import pytest

import vandrel
from helpers import assert_same_row, cli_run, csv_rows

# Sizes where customer 1 wants more links than there are suppliers, so it
# holds some pairs more than once (it draws with replacement), beside a
# case without repeats.
CASES = [(12, 6, 90, 3), (80, 60, 400, 11)]


@pytest.fixture(scope="module", params=CASES, ids=lambda c: "P%d_A%d_L%d" % c[:3])
def run(request, cli, tmp_path_factory):
    P, A, L, seed = request.param
    folder = tmp_path_factory.mktemp("run")
    files, rows = cli_run(cli, folder, P, A, L, 4, seed)
    return P, A, L, seed, folder, files, rows


def test_read_gives_the_file_and_the_summary(cli, run):
    P, A, L, seed, folder, files, rows = run
    for r, content in files.items():
        net = vandrel.read(folder / f"matrix[{r}].txt", P, A)
        assert (net.P, net.A, net.replicate, net.stats) == (P, A, None, None)
        lines = content.decode().splitlines()[1:]
        assert net.edges.dtype == np.int32 and net.edges.shape == (len(lines), 2)
        assert [f"{c}   {s}" for c, s in net.edges.tolist()] == lines
        summarized = csv_rows(cli("summarize", "-P", P, "-A", A, folder / f"matrix[{r}].txt"))[0]
        assert_same_row(net.measures(), summarized)
        out = folder / f"copy{r}.txt"
        net.write(out)
        assert out.read_bytes() == content


def test_incidence_and_graphs_agree_with_summarize(cli, run):
    P, A, L, seed, folder, files, rows = run
    for r in files:
        net = vandrel.read(folder / f"matrix[{r}].txt", P, A)
        m = net.measures()
        weighted = net.incidence(weighted=True)
        binary = net.incidence()
        assert weighted.shape == binary.shape == (P, A)
        assert weighted.sum() == m["links"] and binary.nnz == binary.sum() == m["distinct_pairs"]
        assert weighted.sum(axis=1).max() == m["max_customer_degree"]
        assert weighted.sum(axis=0).max() == m["max_supplier_degree"]
        assert (binary.sum(axis=1) > 0).sum() == m["linked_customers"]
        for c, s in net.edges.tolist():
            assert binary[c - 1, s - P - 1] == 1

        g = net.to_networkx()
        assert g.is_multigraph() == (m["repeated_links"] > 0)
        assert g.number_of_nodes() == P + A and g.number_of_edges() == m["links"]
        top, bottom = nx.bipartite.sets(g, top_nodes=[n for n, b in g.nodes(data="bipartite") if b == 0])
        assert top == set(range(1, P + 1)) and bottom == set(range(P + 1, P + A + 1))
        assert max(d for n, d in g.degree(range(1, P + 1))) == m["max_customer_degree"]
        assert sum(1 for n, d in g.degree() if d > 0 and n > P) == m["linked_suppliers"]

        h = net.to_igraph()
        assert h.vcount() == P + A and h.ecount() == m["links"]
        assert h.is_bipartite() and h.vs["type"] == [False] * P + [True] * A
        assert h.vs["node"] == list(range(1, P + A + 1))
        assert max(h.degree(range(P, P + A))) == m["max_supplier_degree"]
        assert sorted(h.get_edgelist()) == sorted((c - 1, s - 1) for c, s in net.edges.tolist())


def test_repeated_pairs_are_there_to_test():
    # The first case must really hold repeated links, or the MultiGraph
    # branch above goes untested.
    P, A, L, seed = CASES[0]
    nets = list(vandrel.grow(P, A, L, 4, seed=seed))
    assert any(n.measures()["repeated_links"] > 0 for n in nets)


def test_networks_pickle_whole(run):
    P, A, L, seed, folder, files, rows = run
    for net in (vandrel.read(folder / "matrix[2].txt", P), next(vandrel.grow(P, A, L, 1, seed=seed))):
        back = pickle.loads(pickle.dumps(net))
        assert (back.replicate, back.P, back.A, back.stats) == (net.replicate, net.P, net.A, net.stats)
        assert back.edges.tolist() == net.edges.tolist() and back.measures() == net.measures()


def test_edges_are_a_read_only_view(run):
    P, A, L, seed, folder, files, rows = run
    net = vandrel.read(folder / "matrix[1].txt", P)
    e = net.edges
    assert not e.flags.writeable and e.base is not None
    with pytest.raises(ValueError):
        e[0, 0] = 5
    del net
    assert e.sum() > 0  # the array keeps the network alive


@pytest.mark.parametrize(
    "text,error,words",
    [
        ("P  A\n1   9\n2   x\n", ValueError, ":3:"),
        ("1   4\n", ValueError, "missing header"),
        ("P  A\n7   8\n", ValueError, ":2:"),
    ],
)
def test_read_refuses_malformed_files(tmp_path, text, error, words):
    f = tmp_path / "bad.txt"
    f.write_text(text)
    with pytest.raises(error, match=words):
        vandrel.read(f, 3)


def test_read_argument_errors(tmp_path):
    with pytest.raises(FileNotFoundError):
        vandrel.read(tmp_path / "missing.txt", 3)
    with pytest.raises(ValueError, match="P must be"):
        vandrel.read(tmp_path / "missing.txt", -1)
    with pytest.raises(TypeError, match="P must be a whole number"):
        vandrel.read(tmp_path / "missing.txt", "3")
