"""sweep(): many (P, A, L) points, their replicates spread over a Dask cluster."""

from typing import Iterable, Optional, Sequence

from ._checks import whole
from ._grow import MAX_REPLICATES, check_sizes, grow
from ._table import make_table

# Replicates of one point measured by one task: enough to amortize a task's
# overhead, few enough to spread a point over many workers.
DEFAULT_CHUNK = 25

# Columns of the table before the measures (whose P and A they replace).
_LEADING = ("point", "P", "A", "L", "replicate", "clock", "libc_seed")


def measure_range(point: int, P: int, A: int, L: int, first: int, last: int, seed: int, libc: str,
                  jobs: int) -> dict:
    """Rows of replicates first..last of one point: the task a worker runs."""
    rows = {}
    for net in grow(P, A, L, last, seed=seed, libc=libc, first=first, jobs=jobs):
        m = net.measures()
        s = net.stats
        row = {"point": point, "P": P, "A": A, "L": L, "replicate": net.replicate, "clock": s.clock,
               "libc_seed": s.libc_seed}
        row.update((k, v) for k, v in m.items() if k not in row)
        for k, v in row.items():
            rows.setdefault(k, []).append(v)
    return rows


def sweep(points: Iterable[Sequence[int]], replicates: int, *, seed: int, client=None, libc: str = "gnu",
          chunk: Optional[int] = None, jobs: int = 1):
    """Measures `replicates` replicates at each (P, A, L) point: one table, one row per replicate.

    Point k (counting from 0) is the run `vandrel -P P -A A -L L --seed seed
    -n replicates`; its replicates are split into ranges of `chunk` and
    each range is grown and measured as one task. With a
    distributed.Client the tasks run on its workers (one machine's
    LocalCluster or a scheduler address for many); without one, here, one
    after another. The table is the same either way: a row per replicate in
    point order and replicate order, with the columns point, P, A, L,
    replicate, clock, libc_seed and then those of Network.measures(). A
    pandas DataFrame when pandas is installed, else a dict of numpy arrays.

    jobs: threads per task (default 1: a worker's threads already run
    tasks side by side).
    """
    tasks = []
    last = whole(replicates, "replicates", 1, MAX_REPLICATES, f"a count from 1 to {MAX_REPLICATES}")
    seed = whole(seed, "seed", -(2**63), 2**63 - 1, "a whole number (a calendar second)")
    size = DEFAULT_CHUNK if chunk is None else whole(chunk, "chunk", 1, MAX_REPLICATES)
    jobs = whole(jobs, "jobs", 1, 1024)
    for k, point in enumerate(points):
        try:
            P, A, L = point
        except (TypeError, ValueError):
            raise TypeError(f"points must be (P, A, L) triples, got {point!r}") from None
        P, A, L = check_sizes(P, A, L, libc)
        for first in range(1, last + 1, size):
            tasks.append((k, P, A, L, first, min(last, first + size - 1), seed, libc, jobs))
    if client is None:
        parts = [measure_range(*t) for t in tasks]
    else:
        futures = [client.submit(measure_range, *t, pure=False) for t in tasks]
        parts = client.gather(futures)
    columns = {}
    for part in parts:
        for k, v in part.items():
            columns.setdefault(k, []).extend(v)
    return make_table(columns)
