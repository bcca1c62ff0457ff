"""grow(): networks of the model, straight from the run engine into numpy."""

import os
import weakref
from typing import Iterator, Optional

from . import _vandrel
from ._checks import INT32_MAX, whole
from ._network import Network

# The command line's limit on replicate numbers.
MAX_REPLICATES = 1000000000


def check_sizes(P, A, L, libc):
    """The sizes as ints, refused with the command line's words where the model cannot use them."""
    if libc not in ("gnu", "windows"):
        raise ValueError(f"libc: expected gnu or windows, got {libc!r}")
    P = whole(P, "P", -INT32_MAX - 1, INT32_MAX)
    A = whole(A, "A", -INT32_MAX - 1, INT32_MAX)
    L = whole(L, "L", -INT32_MAX - 1, INT32_MAX)
    refusal = _vandrel.refuse_sizes(P, A, L, libc)
    if refusal is not None:
        raise ValueError(refusal)
    return P, A, L


def grow(P: int, A: int, L: int, replicates: int = 100, *, seed: Optional[int] = None, libc: str = "gnu",
         first: int = 1, jobs: Optional[int] = None) -> Iterator[Network]:
    """Grows networks of P customers, A suppliers and L links: an iterator of Network.

    The run consists of replicates 1..replicates, as `vandrel -P P -A A -L L
    --seed T -n replicates`; the iterator yields replicates first..replicates
    in replicate order (those before `first` only advance the random
    streams, so first=51 gives exactly the last 50 networks of the full
    run, as `-n 51-100` gives their files).

    seed: the seed T (calendar second) that the command line's --seed
        takes; the networks equal its files byte for byte. Without a seed,
        as on the command line, x is seeded from the clock at the start and
        every replicate reads the clock when it starts; each network's
        stats.clock says what it read.
    libc: the C library generator to reproduce, "gnu" or "windows".
    jobs: replicates assembled at the same time, on threads that run without
        the GIL (default: as the command line chooses, the CPUs of the task in
        a SLURM job, else one per hardware thread, as many as half the
        memory holds). The networks do not
        depend on it.

    Networks are made ahead of the loop that consumes them, a few per job
    (fewer, and fewer jobs, where the memory could not hold them; a size
    whose networks do not fit at all raises MemoryError); leaving the loop
    early stops the run.
    """
    P, A, L = check_sizes(P, A, L, libc)
    last = whole(replicates, "replicates", 1, MAX_REPLICATES, f"a count from 1 to {MAX_REPLICATES}")
    first = whole(first, "first", 1, last, f"a replicate from 1 to replicates = {last}")
    if seed is not None:
        seed = whole(seed, "seed", -(2**63), 2**63 - 1, "a whole number (a calendar second)")
    asked = 0 if jobs is None else whole(jobs, "jobs", 1, 1024)
    jobs, capacity = _vandrel.fit_run(asked, P, A, L)
    run = _Run(_vandrel.GrowRun(P, A, L, first, last, seed, libc, jobs, capacity))
    return _networks(run)


class _Run:
    """The engine's run and the process whose threads assemble it."""

    __slots__ = ("engine", "pid", "__weakref__")

    def __init__(self, engine):
        self.engine = engine
        self.pid = os.getpid()
        _RUNS.add(self)


# Every run not yet freed, for the fork hook below.
_RUNS = weakref.WeakSet()


def _keep_runs_in_child():
    # os.fork() copies no thread but the caller's: in the child, a run's
    # lock and condition may be held or waited on by threads that are not
    # there, so stopping or freeing the run would wait forever. Its engine
    # is kept for the child's lifetime instead (an extra reference that is
    # never given back); the iterator refuses to go on (see _networks).
    import ctypes

    for run in list(_RUNS):
        ctypes.pythonapi.Py_IncRef(ctypes.py_object(run.engine))


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_keep_runs_in_child)


def _networks(run: _Run) -> Iterator[Network]:
    try:
        while True:
            if os.getpid() != run.pid:
                raise RuntimeError(
                    f"this grow() iterator was started in process {run.pid}, and the threads that make its "
                    f"networks did not come along into the forked process {os.getpid()}: call vandrel.grow() "
                    "again in the child (or start workers with multiprocessing's 'spawn' or 'forkserver' method)")
            try:
                core = next(run.engine)
            except StopIteration:
                return
            yield Network(core)
    finally:
        if os.getpid() == run.pid:
            run.engine.close()
