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


# The one reader, in Python: every form the command line reads, plain,
# gzip or zstd, through the same library call, and the same refusals.
import gzip
import os
import subprocess
from pathlib import Path

zstandard = pytest.importorskip("zstandard")

# Three bees on four plants, Apis on clover twice (as tests/files/reader.cpp).
WEB_FORMS = {
    "edge list": ("P  A\n1   4\n1   4\n1   5\n2   4\n2   6\n3   6\n", {"P": 3, "A": 4}, False),
    "vandrel's matrix": (",4,5,6,7\n1,2,1,0,0\n2,1,0,1,0\n3,0,0,1,0\n", {}, False),
    "R write.csv matrix": (
        '"","clover","daisy","thistle","heather"\n"Apis",2,1,0,0\n"Bombus",1,0,1,0\n"Osmia",0,0,1,0\n', {}, True),
    "label pairs": ("Apis,clover\nApis,clover\nApis,daisy\nBombus,clover\nBombus,thistle\nOsmia,thistle\n", {}, False),
}
COUNTED = [(1, 4), (1, 4), (1, 5), (2, 4), (2, 6), (3, 6)]
ONCE = [(1, 4), (1, 5), (2, 4), (2, 6), (3, 6)]


def _coded(path: Path, text: str, coding: str) -> Path:
    data = text.encode()
    if coding == "gz":
        data = gzip.compress(data)
    elif coding == "zst":
        data = zstandard.ZstdCompressor(write_checksum=True).compress(data)
    target = path.with_name(path.name + ("" if coding == "none" else "." + coding))
    target.write_bytes(data)
    return target


def _cli_binary():
    root = Path(__file__).resolve().parents[2]
    return os.environ.get("VANDREL_CLI") or str(root / "build" / "default" / "app" / "vandrel")


@pytest.mark.parametrize("coding", ["none", "gz", "zst"])
@pytest.mark.parametrize("form", sorted(WEB_FORMS))
def test_read_takes_every_form_plain_and_compressed(cli, tmp_path, form, coding):
    text, sizes, named = WEB_FORMS[form]
    path = _coded(tmp_path / "web", text, coding)
    for counts in (False, True):
        net = vandrel.read(path, counts=counts, **sizes)
        assert net.P == 3
        once = named and not counts
        assert [tuple(e) for e in net.edges.tolist()] == (ONCE if once else COUNTED)
        # The same network as `vandrel summarize` reads, measure for measure.
        args = ["summarize", *(["--counts"] if counts else [])]
        for key, value in sizes.items():
            args += [f"-{key}", value]
        assert_same_row(net.measures(), csv_rows(cli(*args, path))[0])
    if form in ("R write.csv matrix", "label pairs"):
        assert net.customer_labels == ["Apis", "Bombus", "Osmia"] and net.supplier_labels[0] == "clover"
    else:
        assert net.customer_labels is None and net.supplier_labels is None


def test_read_a_csv_table_gives_a_network_per_replicate(cli, tmp_path):
    cli("-P", 30, "-A", 20, "-L", 150, "--seed", 4, "-n", 3, "-q", "--format", "csv", "--compress", "zst", "-o", tmp_path)
    nets = vandrel.read(tmp_path / "links.csv.zst", 30, 20)
    assert [n.replicate for n in nets] == [1, 2, 3]
    rows = csv_rows(cli("summarize", "-P", 30, "-A", 20, tmp_path / "links.csv.zst"))
    for net, row in zip(nets, rows):
        assert_same_row(net.measures(), row)


@pytest.mark.parametrize(
    "text,counts",
    [(",a,b\np,1,NaN\n", False), (",a,b\np,inf,0\n", False), (",a,b\np,1,-2\n", True), (",a,b\np,0.5,1\n", True),
     (",3,4\n1,nan,0\n2,0,0\n", False)],
)
def test_read_refuses_what_the_command_line_refuses_in_its_words(tmp_path, text, counts):
    path = _coded(tmp_path / "m.csv", text, "zst")
    with pytest.raises(ValueError) as caught:
        vandrel.read(path, counts=counts)
    args = [_cli_binary(), "summarize", *(["--counts"] if counts else []), str(path)]
    done = subprocess.run(args, capture_output=True, text=True, timeout=60)
    assert done.returncode == 2
    assert done.stderr == f"vandrel: {caught.value}\n"


def test_read_says_a_guessed_header_and_takes_the_options(tmp_path):
    path = tmp_path / "pairs.csv"
    path.write_text("bee,plant\nApis,clover\nBombus,clover\n")
    with pytest.warns(UserWarning, match=r"the first line \('bee', 'plant'\) was taken for a header.*header=False"):
        net = vandrel.read(path)
    assert net.links == 2
    assert vandrel.read(path, header=False).links == 3
    with pytest.raises(ValueError, match="format: expected"):
        vandrel.read(path, format="grid")
    with pytest.raises(TypeError, match="counts must be"):
        vandrel.read(path, counts=1)


def test_networks_with_labels_pickle_whole(tmp_path):
    path = _coded(tmp_path / "web.csv", WEB_FORMS["R write.csv matrix"][0], "gz")
    net = vandrel.read(path)
    back = pickle.loads(pickle.dumps(net))
    assert back.customer_labels == net.customer_labels and back.edges.tolist() == net.edges.tolist()


def test_read_refuses_what_memory_cannot_hold_as_memory_error(tmp_path):
    # A cell of a few bytes asking for two billion links, under a 2 GiB
    # address-space limit: refused before anything is taken.
    import resource
    import sys

    path = tmp_path / "m.csv"
    path.write_text(",3,4\n1,2147483647,0\n2,0,0\n")
    code = (
        "import sys, vandrel\n"
        "try:\n    vandrel.read(sys.argv[1])\n"
        "except MemoryError as e:\n    print('MemoryError:', e)\n"
    )
    limit = 2 << 30
    done = subprocess.run([sys.executable, "-c", code, str(path)], capture_output=True, text=True, timeout=120,
                          preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(f"MemoryError: {path}: not enough memory for its network (cell '2147483647'")
    assert "the address-space limit (ulimit -v 2097152) leaves" in done.stdout
