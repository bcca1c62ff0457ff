"""The Python snippets of docs/python.md run as a notebook user would run them,
the Dask sweep also as a saved script, and the sweep on a cluster of machines
against a real scheduler reached over TCP."""

import re
import subprocess
import sys

import vandrel
from conftest import ROOT

PAGE = ROOT / "docs" / "python.md"
REMOTE = "tcp://HOST:8786"


def snippets():
    return re.findall(r"```python\n(.*?)```", PAGE.read_text(), re.S)


def test_snippets_run_in_order(tmp_path, monkeypatch):
    import matplotlib

    matplotlib.use("Agg")
    monkeypatch.chdir(tmp_path)
    blocks = [b for b in snippets() if REMOTE not in b]
    assert len(blocks) == 5
    # As in a notebook or `python script.py`: the sweep's __main__ guard holds.
    namespace = {"__name__": "__main__"}
    for block in blocks:
        exec(compile(block, str(PAGE), "exec"), namespace)
    assert (tmp_path / "matrix[1].txt").stat().st_size > 0
    assert (tmp_path / "nodf_null.png").read_bytes()[:4] == b"\x89PNG"
    assert len(namespace["table"]) == 150  # the sweep: 3 points of 50 replicates
    assert str(namespace["net"]) == "<vandrel.Network replicate=1, P=100, A=50, links=798>"
    # The compare on a cluster: the table of the same call here.
    wide = namespace["wide"]
    assert wide.equals(vandrel.compare(namespace["web"], 400, seed=7, null_model=["assembly", "curveball"]))


def sweep_block():
    (sweep,) = [b for b in snippets() if "LocalCluster" in b and "vandrel.sweep" in b]
    return sweep


def test_the_dask_sweep_runs_as_a_saved_script(tmp_path):
    """Saved as a file, the sweep's workers import it again: it must end, once."""
    (tmp_path / "sweep.py").write_text(sweep_block())
    done = subprocess.run([sys.executable, "sweep.py"], cwd=tmp_path, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert re.search(r"^point\b", done.stdout, re.M), done.stdout
    assert len(re.findall(r"^\d+ ", done.stdout, re.M)) == 3, done.stdout  # a row per point


def test_the_dask_compare_runs_as_a_saved_script(tmp_path):
    """The compare on a cluster, saved as a file: it ends, once, with the table."""
    (block,) = [b for b in snippets() if "LocalCluster" in b and "vandrel.compare" in b]
    (tmp_path / "compare.py").write_text(block)
    done = subprocess.run([sys.executable, "compare.py"], cwd=tmp_path, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert re.search(r"^\s+null_model\s+observed\s+null_mean\s+z\s+p$", done.stdout, re.M), done.stdout
    assert len(re.findall(r"^\d+\s+(assembly|curveball)\s", done.stdout, re.M)) == 2, done.stdout


def test_the_sweep_on_a_cluster_of_machines(tmp_path, monkeypatch):
    """The cluster-of-machines snippet, its HOST the address of a scheduler
    with two worker processes started here."""
    from distributed import LocalCluster

    monkeypatch.chdir(tmp_path)
    (remote,) = [b for b in snippets() if REMOTE in b]
    first = sweep_block()
    with LocalCluster(n_workers=2, threads_per_worker=1, host="127.0.0.1", scheduler_port=0,
                      dashboard_address=None) as cluster:
        assert cluster.scheduler_address.startswith("tcp://")
        namespace = {"__name__": "not the main script"}
        exec(compile(first, str(PAGE), "exec"), namespace)  # imports and the points, no cluster of its own
        assert "table" not in namespace
        exec(compile(remote.replace(REMOTE, cluster.scheduler_address), str(PAGE), "exec"), namespace)
        namespace["client"].close()
    table = namespace["table"]
    assert len(table) == 3 * 1000
    assert list(table["point"].unique()) == [0, 1, 2]
