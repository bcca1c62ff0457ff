"""compare(): where an observed network's measures fall among null replicates."""

from typing import Optional

import numpy as np

from . import _vandrel
from ._checks import INT32_MAX, whole
from ._grow import MAX_REPLICATES
from ._network import Network
from ._table import make_table


def _cells(m):
    """A P x A matrix cell by cell, as the library reads it: (shape, rows, columns, values)."""
    import scipy.sparse

    if scipy.sparse.issparse(m):
        coo = scipy.sparse.coo_matrix(m)
        coo.sum_duplicates()  # a cell given twice holds the sum of its entries
        rows, cols, values, shape = coo.row, coo.col, coo.data, coo.shape
    else:
        a = np.asarray(m)
        if a.ndim != 2 or a.dtype.kind not in "biuf":
            raise TypeError("observed: a matrix must be a 2-d array of numbers (customers x suppliers)")
        rows, cols = np.nonzero(a)  # NaN is not zero: the library refuses it
        values, shape = a[rows, cols], a.shape
    return (shape, rows.astype(np.int64, copy=False), cols.astype(np.int64, copy=False),
            values.astype(np.float64, copy=False))


def _from_networkx(g) -> Network:
    """A network from a networkx graph whose nodes carry bipartite 0 (customers) or 1 (suppliers)."""
    side = dict(g.nodes(data="bipartite"))
    unmarked = [n for n, b in side.items() if b not in (0, 1)]
    if unmarked:
        raise ValueError(f"observed: every node needs the attribute bipartite 0 or 1; {unmarked[0]!r} has none")
    customers = [n for n in g.nodes if side[n] == 0]
    suppliers = [n for n in g.nodes if side[n] == 1]
    number = {n: i + 1 for i, n in enumerate(customers)}
    number.update({n: len(customers) + i + 1 for i, n in enumerate(suppliers)})
    pairs = []
    for u, v in g.edges():
        if side[u] == side[v]:
            raise ValueError(f"observed: the edge ({u!r}, {v!r}) joins two nodes of the same side")
        c, s = (u, v) if side[u] == 0 else (v, u)
        pairs.append((number[c], number[s]))
    pairs = np.array(sorted(pairs, key=lambda p: p[0]), dtype=np.int32).reshape(-1, 2)
    return Network(_vandrel.from_pairs(len(customers), len(suppliers), pairs))


def compare(observed, replicates: int = 999, *, seed: Optional[int] = None, libc: str = "gnu",
            jobs: Optional[int] = None, L: Optional[int] = None, return_null: bool = False, counts: bool = False):
    """Tests an observed network against the null model, as `vandrel compare` does.

    Grows `replicates` null networks at the observed sizes (P and A of the
    network, L its number of distinct links unless given) from seed T,
    exactly those of `vandrel -P P -A A -L L --seed T -n replicates`, and
    gives per measure the observed value, the null's mean, sd and
    quantiles, z and rank p-values: the table of `vandrel compare`, with
    the columns measure, observed, replicates, null_mean, null_sd, z,
    at_or_above, at_or_below, p_two_sided, q2.5, q50, q97.5 (NaN where a
    value is undefined). A pandas DataFrame when pandas is installed, else
    a dict of numpy arrays.

    observed: a Network (its links, repeated ones included); a
        scipy.sparse matrix or numpy array of P x A (customers x
        suppliers); or a networkx graph whose nodes carry bipartite 0
        (customers) or 1 (suppliers), numbered in the graph's node order.
    counts: for a matrix, a cell holding k is k repeated links of its pair
        (`vandrel compare --counts`); by default any non-zero cell is one
        link. NaN and infinity are refused either way (ValueError), and
        with counts a fraction or a negative number too.
    seed: T, the calendar second of `vandrel --seed` (default: the clock,
        read once). The DataFrame's attrs (a dict's key "parameters") hold
        P, A, L, replicates, seed and libc, so that the null can be grown
        again.
    return_null: also return the null values: (table, null), null with a
        column replicate and one column per measure, a row per replicate in
        replicate order (NaN where a replicate leaves a measure undefined).

    Sizes beyond the memory this process may take raise MemoryError before
    anything of that size is allocated.
    """
    n = whole(replicates, "replicates", 1, MAX_REPLICATES, f"a count from 1 to {MAX_REPLICATES}")
    if seed is not None:
        seed = whole(seed, "seed", -(2**63), 2**63 - 1, "a whole number (a calendar second)")
    if libc not in ("gnu", "windows"):
        raise ValueError(f"libc: expected gnu or windows, got {libc!r}")
    if L is not None:
        L = whole(L, "L", 0, INT32_MAX)
    if not isinstance(counts, (bool, np.bool_)):
        raise TypeError(f"counts must be True or False, got {counts!r}")
    asked = 0 if jobs is None else whole(jobs, "jobs", 1, 1024)
    if isinstance(observed, Network):
        result = _vandrel.compare_network(observed._core, n, seed, libc, asked, L)
    elif hasattr(observed, "nodes") and hasattr(observed, "edges") and hasattr(observed, "is_directed"):
        result = _vandrel.compare_network(_from_networkx(observed)._core, n, seed, libc, asked, L)
    else:
        (P, A), rows, cols, values = _cells(observed)
        result = _vandrel.compare_cells(P, A, rows, cols, values, bool(counts), n, seed, libc, asked, L)
    columns, null, sizes = result
    table = make_table(columns)
    parameters = dict(P=sizes["P"], A=sizes["A"], L=sizes["L"], replicates=n, seed=sizes["seed"], libc=libc)
    if isinstance(table, dict):
        table["parameters"] = parameters
    else:
        table.attrs.update(parameters)
    if not return_null:
        return table
    return table, make_table({"replicate": np.arange(1, n + 1), **null})
