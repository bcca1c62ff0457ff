#!/usr/bin/env python3
"""The Python package against the C++ library and its Python alternatives, side by side in one run.

    python3 python/bench/bench_python.py [--quick] [--repeats N] [--rng-only]

Needs the package installed (or built in place) and python3-igraph. Every
figure is the best of N repeats in which the contenders run in turn, so
that each pair is measured under the same load:

  grow      100 replicates at (4000, 4000, 200000), every network's edges
            taken as a numpy array, against the C++ engine's own in-memory
            sink (vandrel._vandrel.timing.engine_seconds: the same library
            code, compiled with the same flags), with one job and with one
            per core; and against python-igraph's Graph.Random_Bipartite(P,
            A, m=L) for the same sizes (a simpler, uniform model), which
            makes one network per call on one thread.
  RNG       arrays of 10^6 variates per call (five calls in a row, the
            results dropped) against the C++ per-variate cost (a plain loop
            into a vector) and numpy's Generator (default_rng, PCG64) for
            the same law.
"""

import argparse
import os
import time

import numpy as np

import vandrel
from vandrel import _vandrel

P, A, L, REPLICATES = 4000, 4000, 200000, 100


def best(repeats, *functions, calls=1):
    """Best wall time of each function, per call; a function may return its own timing in seconds.

    The contenders run in turn in every repeat, each `calls` times in a row
    with its results dropped at once, so that they meet the same load and
    the allocator in the same steady state.
    """
    times = [float("inf")] * len(functions)
    for _ in range(repeats):
        for k, f in enumerate(functions):
            total = 0.0
            for _ in range(calls):
                start = time.perf_counter()
                got = f()
                elapsed = time.perf_counter() - start
                total += got if isinstance(got, float) else elapsed
                del got
            times[k] = min(times[k], total / calls)
    return times


def grow_into_numpy(replicates, jobs):
    links = 0
    for net in vandrel.grow(P, A, L, replicates, seed=1, jobs=jobs):
        links += net.edges.shape[0]
    assert links > 0


def bench_grow(repeats, replicates, igraph_calls):
    import igraph as ig

    cores = len(os.sched_getaffinity(0))
    print(f"grow: {replicates} replicates at P = {P}, A = {A}, L = {L}; best of {repeats}")
    print(f"  {'jobs':>4} | {'C++ engine':>11} | {'Python grow':>11} | {'ratio':>6} (target <= 1.2)")
    results = {}
    for jobs in (1, cores):
        cpp, py = best(repeats, lambda: _vandrel.timing.engine_seconds(P, A, L, replicates, 1, jobs),
                       lambda: grow_into_numpy(replicates, jobs))
        results[jobs] = py
        print(f"  {jobs:>4} | {cpp:>9.3f} s | {py:>9.3f} s | {py / cpp:>6.3f}")
    (calls,) = best(max(1, repeats // 2), lambda: [ig.Graph.Random_Bipartite(P, A, m=L) for _ in range(igraph_calls)])
    per_run = calls / igraph_calls * replicates
    print(f"  igraph Random_Bipartite: {per_run:.3f} s per {replicates} networks (from {igraph_calls} calls)")
    for jobs, py in results.items():
        print(f"  grow with {jobs:>2} job(s) is {per_run / py:5.1f}x faster than igraph (target >= 5)")


def bench_rng(repeats, n):
    g = vandrel.RNG(1)
    gen = np.random.default_rng(1)
    # (name, C++ kind and parameters, vandrel call, numpy call)
    cases = [
        ("rand_int32", ("rand_int32", 0, 0), lambda: g.rand_int32(n),
         lambda: gen.integers(0, 2**32, n, dtype=np.uint32)),
        ("rand_open01", ("rand_open01", 0, 0), lambda: g.rand_open01(n), lambda: gen.random(n)),
        ("rexp", ("rexp", 0, 0), lambda: g.rexp(n), lambda: gen.standard_exponential(n)),
        ("rnor", ("rnor", 0, 0), lambda: g.rnor(n), lambda: gen.standard_normal(n)),
        ("exponential 2.5", ("exponential", 2.5, 0), lambda: g.exponential(2.5, n),
         lambda: gen.exponential(1 / 2.5, n)),
        ("gamma 0.05", ("gamma", 0.05, 1.0), lambda: g.gamma(0.05, 1.0, n), lambda: gen.gamma(0.05, 1.0, n)),
        ("gamma 0.5", ("gamma", 0.5, 1.0), lambda: g.gamma(0.5, 1.0, n), lambda: gen.gamma(0.5, 1.0, n)),
        ("gamma 3.5", ("gamma", 3.5, 1.0), lambda: g.gamma(3.5, 1.0, n), lambda: gen.gamma(3.5, 1.0, n)),
        ("poisson 3", ("poisson", 3.0, 0), lambda: g.poisson(3.0, n), lambda: gen.poisson(3.0, n)),
        ("poisson 40", ("poisson", 40.0, 0), lambda: g.poisson(40.0, n), lambda: gen.poisson(40.0, n)),
        ("binomial 0.3 40", ("binomial", 0.3, 40), lambda: g.binomial(0.3, 40, n),
         lambda: gen.binomial(40, 0.3, n)),
        ("binomial 0.4 5000", ("binomial", 0.4, 5000), lambda: g.binomial(0.4, 5000, n),
         lambda: gen.binomial(5000, 0.4, n)),
    ]
    print(f"RNG: arrays of {n} variates, ns per variate, best of {repeats}")
    print(f"  {'sampler':<18} | {'C++':>6} | {'Python':>6} | {'numpy':>6} | {'Py/C++':>6} (<= 1.5) | "
          f"{'Py/numpy':>8} (<= 1 for rexp, rnor, gamma, poisson)")
    for name, (kind, a, b), mine, theirs in cases:
        cpp, py, npy = best(repeats, lambda: _vandrel.timing.sampler_seconds(kind, n, 1, a, b), mine, theirs,
                             calls=5)
        print(f"  {name:<18} | {cpp / n * 1e9:6.2f} | {py / n * 1e9:6.2f} | {npy / n * 1e9:6.2f} | "
              f"{py / cpp:6.3f}          | {py / npy:8.3f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="10 replicates, 10^5 variates, 2 repeats")
    parser.add_argument("--repeats", type=int, default=None, help="repeats per figure (default 5, quick 2)")
    parser.add_argument("--rng-only", action="store_true", help="the RNG figures alone (no igraph needed)")
    args = parser.parse_args()
    repeats = args.repeats or (2 if args.quick else 5)
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    if not args.rng_only:
        bench_grow(repeats, 10 if args.quick else REPLICATES, 3 if args.quick else 10)
        print()
    bench_rng(repeats, 100_000 if args.quick else 1_000_000)


if __name__ == "__main__":
    main()
