"""compare(): where an observed network's measures fall among null replicates."""

import os
import shlex
from typing import Optional

import numpy as np

from . import _vandrel
from ._checks import INT32_MAX, whole
from ._grow import MAX_REPLICATES
from ._network import Network, check_read_options, existing_path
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


NULL_MODELS = ("assembly", "r00", "r0", "c0", "curveball", "r2dtable")
ALTERNATIVES = ("two-sided", "greater", "less")


def _null_models(null_model):
    """A word, a comma list or a list of words, as the library takes them (it checks the words)."""
    if isinstance(null_model, str):
        return [null_model]
    try:
        models = list(null_model)
    except TypeError:
        raise TypeError(f"null_model must be a name or a list of names of {', '.join(NULL_MODELS)}, "
                        f"got {null_model!r}") from None
    for m in models:
        if not isinstance(m, str):
            raise TypeError(f"null_model must be a name or a list of names of {', '.join(NULL_MODELS)}, got {m!r}")
    return models


def _measure_list(measures):
    """None, or the comma list of a list or sequence of names (the library checks the words)."""
    if measures is None or isinstance(measures, str):
        return measures
    if isinstance(measures, (list, tuple)) and all(isinstance(m, str) for m in measures):
        return ",".join(measures)
    raise TypeError(f"measures must be a comma list or a sequence of names, got {measures!r}")


def _command(observed, n, seed, libc, L, counts, models, alternative, read, measures=None):
    """The `vandrel compare` line that gives the same table (WEB: the web saved as a file)."""
    words = ["vandrel", "compare", shlex.quote(observed) if isinstance(observed, str) else "WEB"]
    if read is not None:
        fmt, header, P, A = read
        if fmt != "detect":
            words += ["--format", fmt]
        if header is not None:
            words.append("--header" if header else "--no-header")
        if P is not None:
            words += ["-P", str(P)]
        if A is not None:
            words += ["-A", str(A)]
    if counts:
        words.append("--counts")
    if L is not None:
        words += ["-L", str(L)]
    words += ["-n", str(n), "--seed", str(seed)]
    names = [m["null_model"] for m in models]
    if names != ["assembly"]:
        words += ["--null-model", ",".join(names)]
    for m in models:
        if m["null_model"] == "curveball":
            words += ["--burn-in", str(m["burn_in"]), "--thin", str(m["thin"])]
    if alternative != "two-sided":
        words += ["--alternative", alternative]
    if measures is not None:
        words += ["--measures", shlex.quote(measures)]
    if libc != "gnu":
        words += ["--libc", libc]
    return " ".join(words)


def compare_shard(form: str, web, arguments: tuple, name: Optional[str], first: int, last: int):
    """Replicates first..last of every null model of one call: the task a Dask worker runs.

    form and web: ("network", a Network) or ("cells", (rows, columns, row,
    column, value)); arguments: those of compare_options; name: the web in
    messages. Returns the library's shard, which pickles back to the caller.
    """
    options = _vandrel.compare_options(*arguments, range=(first, last), name=name)
    if form == "network":
        return _vandrel.compare_network(web._core, options)
    return _vandrel.compare_cells(*web, options)


def _sharded(form, web, arguments, name, n, shards, client):
    """The call as shards (here one after another, or as tasks of a Dask client), joined by the library."""
    if shards is None:
        # One shard per thread of the cluster's workers.
        threads = sum(client.nthreads().values()) if client is not None else 1
        shards = max(1, min(n, threads))
    else:
        shards = whole(shards, "shards", 1, n, f"a count from 1 to the {n} replicates")
    ranges = _vandrel.shard_ranges(n, shards)
    if client is None:
        parts = [compare_shard(form, web, arguments, name, first, last) for first, last in ranges]
    else:
        # The web goes to every worker once (not with each task, nor to one
        # worker that the tasks would then crowd onto); each task draws its range.
        [sent] = client.scatter([web], broadcast=True)
        futures = [client.submit(compare_shard, form, sent, arguments, name, first, last, pure=False)
                   for first, last in ranges]
        try:
            parts = client.gather(futures)
        except BaseException:
            client.cancel(futures)
            raise
    return _vandrel.merge_compare(parts)


def compare(observed, replicates: int = 999, *, null_model="assembly", burn_in: Optional[int] = None,
            thin: Optional[int] = None, alternative: str = "two-sided", seed: Optional[int] = None,
            libc: str = "gnu", jobs: Optional[int] = None, L: Optional[int] = None, return_null: bool = False,
            counts: bool = False, P: Optional[int] = None, A: Optional[int] = None, format: str = "detect",
            header: Optional[bool] = None, client=None, shards: Optional[int] = None, measures=None):
    """Tests an observed network against null models, as `vandrel compare` does.

    Draws `replicates` webs of each null model from seed T and gives per
    measure the observed value, the null's mean, sd and quantiles, z and
    rank p-values: the table of `vandrel compare` with the same options,
    value for value.

    observed: a Network (its links, repeated ones included); a
        scipy.sparse matrix or numpy array of P x A (customers x
        suppliers); a networkx graph whose nodes carry bipartite 0
        (customers) or 1 (suppliers), numbered in the graph's node order;
        or the path of a file (str or os.PathLike), read as `vandrel compare
        FILE` reads it: an edge list (give P), pairs of labels or an
        incidence matrix with names (R's write.csv), plain, gzip or zstd. format, header, P and A are the
        command line's --format, --header/--no-header, -P and -A, for a
        path only.
    null_model: one of "assembly" (vandrel's model: the plain run
        `vandrel -P P -A A -L L --seed T -n replicates` at the observed
        sizes, L its distinct links unless given), "r00" (the number of
        links fixed), "r0" (row sums fixed), "c0" (column sums fixed),
        "curveball" (row and column sums fixed, by the curveball chain from
        the observed web), "r2dtable" (row and column totals of a web of
        counts fixed), or a list of them (NULL_MODELS: every one), each
        drawn `replicates` times, in the order given.
    burn_in, thin: curveball's trades before the first replicate (default
        100 P) and between replicates (default 5 P).
    alternative: "two-sided", "greater" or "less": the side the column p
        tests, as in vegan's oecosimu.
    counts: for a matrix, a cell holding k is k repeated links of its pair
        (`vandrel compare --counts`); by default any non-zero cell is one
        link. NaN and infinity are refused either way (ValueError), and
        with counts a fraction or a negative number too.
    seed: T, the calendar second of `vandrel --seed` (default: the clock,
        read once; the result's seed repeats it).
    return_null: also return the null values, as (table, null).
    client, shards: the call split into `shards` parts, each replicates
        first..last of every null model (the ranges of `vandrel compare
        --shard K/N`), run as tasks on the workers of a Dask
        distributed.Client (default: one shard per worker thread), or here
        one after another without a client. The shards' null values are
        joined by the library, so that the table and .null are those of
        the call on one machine, value for value, for any number of shards
        and workers; a seed is required. The web is read here and sent to
        the workers once (they need not see a file); jobs, the threads of a
        task, is 1 by default on a cluster. Each curveball shard runs its
        chain from the observed web through the replicates before its
        first, so more shards repeat more of the chain.
    measures: the measures compared, a comma list or a sequence of the
        names Network.measures() takes (`vandrel compare --measures`);
        default: the measures without it. The weighted ones read the web's
        counts and are compared against assembly and r2dtable only (the
        other models draw 0/1 webs, and refuse them).

    Returns the table with the command line's rows and columns: with only
    the assembly null tested two-sided, one row per measure (measure,
    observed, replicates, null_mean, null_sd, z, at_or_above, at_or_below,
    p_two_sided, q2.5, q50, q97.5; NaN where undefined); otherwise one row
    per null model and measure, with null_model first and p last. With
    pandas it is a Comparison, a DataFrame that prints with the null
    models, the seed and the command, and has .null (every replicate's
    measures: replicate and one column per measure, with null_model first
    when the table has it), .to_frame() and attrs P, A, L, replicates,
    seed and libc. Without pandas it is a dict of numpy arrays (its key
    "parameters" holds attrs).

    Refusals are ValueError or TypeError with the command line's words (its
    option names as the arguments here are named); a path that is not there
    is a FileNotFoundError, as for read(); sizes beyond the memory this
    process may take raise MemoryError before anything of that size is
    allocated.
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
    models = _null_models(null_model)
    if not isinstance(alternative, str):
        raise TypeError(f"alternative must be one of {', '.join(ALTERNATIVES)}, got {alternative!r}")
    if burn_in is not None:
        burn_in = whole(burn_in, "burn_in", 0, 2**62, "0 or more trades")
    if thin is not None:
        thin = whole(thin, "thin", 1, 2**32, "1 or more trades")
    asked = 0 if jobs is None else whole(jobs, "jobs", 1, 1024)
    chosen = _measure_list(measures)
    sharded = client is not None or shards is not None
    if sharded:
        if seed is None:
            raise ValueError("seed: the shards of one call (client= or shards=) draw from one seed; give seed")
        if client is not None and not (hasattr(client, "submit") and hasattr(client, "gather")):
            raise TypeError(f"client must be a distributed.Client, got {client!r}")
        if jobs is None and client is not None:
            asked = 1  # a worker's threads already run tasks side by side
    arguments = (n, seed, libc, asked, L, bool(counts), models, burn_in, thin, alternative, chosen)
    options = _vandrel.compare_options(*arguments)
    if sharded:
        _vandrel.check_compare_options(options)
    read = None
    if isinstance(observed, (str, os.PathLike)):
        P, A = check_read_options(P, A, format, header)
        observed = existing_path(observed)
        read = (format, header, P, A)
        if sharded:
            web = Network(_vandrel.read_compared(observed, format, header, P, A, options))
            result = _sharded("network", web, arguments, observed, n, shards, client)
        else:
            result = _vandrel.compare_file(observed, format, header, P, A, options)
    elif P is not None or A is not None or format != "detect" or header is not None:
        raise TypeError("P, A, format and header are for a file path; a network or matrix has its own sizes")
    elif isinstance(observed, Network) or (hasattr(observed, "nodes") and hasattr(observed, "edges")
                                           and hasattr(observed, "is_directed")):
        web = observed if isinstance(observed, Network) else _from_networkx(observed)
        if sharded:
            result = _sharded("network", web, arguments, None, n, shards, client)
        else:
            result = _vandrel.compare_network(web._core, options)
    else:
        (rows, columns), r, c, values = _cells(observed)
        if sharded:
            result = _sharded("cells", (rows, columns, r, c, values), arguments, None, n, shards, client)
        else:
            result = _vandrel.compare_cells(rows, columns, r, c, values, options)
    sizes = result["sizes"]
    parameters = dict(P=sizes["P"], A=sizes["A"], L=sizes["L"], replicates=n, seed=result["seed"], libc=libc)
    one = result["one_null_form"]
    null_columns = {}
    for name, values in result["null"]:
        block = {"replicate": np.arange(1, n + 1), **values}
        if not one:
            block = {"null_model": np.full(n, name, dtype=object), **block}
        for key, column in block.items():
            null_columns.setdefault(key, []).append(column)
    null = make_table({key: np.concatenate(parts) for key, parts in null_columns.items()}, as_given=True)
    table = make_table(result["table"])
    if isinstance(table, dict):
        table["parameters"] = parameters
        return (table, null) if return_null else table
    from ._comparison import Comparison

    table = Comparison(table)
    table.attrs.update(parameters)
    table._vandrel = {
        "null": null,
        "models": result["models"],
        "alternative": result["alternative"],
        "command": _command(observed if read is not None else None, n, result["seed"], libc, L, bool(counts),
                            result["models"], result["alternative"], read, chosen),
        "grow_command": result["command"],
    }
    return (table, null) if return_null else table
