#!/usr/bin/env python3
"""Gamma variates with a shape below 1 against numpy's, side by side in one run.

    python3 bench/gamma_numpy.py [BENCH_SAMPLERS] [--rounds N]

BENCH_SAMPLERS is the benchmark program (default build/default/bench/bench_samplers).
In each round the C++ figures (RNG::gamma call by call, and into an array of
4096) and numpy's Generator.gamma (default_rng, an array of 10^6) are timed
in turn, so that both meet the same load; the medians over the rounds of the
ns per variate and of each round's ratio are printed, with the load average.
"""

import argparse
import json
import os
import statistics
import subprocess
import time

import numpy as np

SHAPES = (0.05, 0.5)


def cpp_ns(program, shape):
    """ns per variate of RNG::gamma call by call and into an array, from one run of the benchmark."""
    arg = round(shape * 1000)
    got = subprocess.run(
        [program, f"--benchmark_filter=^Vandrel_Gamma(_Array)?/{arg}$", "--benchmark_format=json",
         "--benchmark_min_time=0.3"],
        check=True, capture_output=True, text=True).stdout
    calls = array = None
    for b in json.loads(got)["benchmarks"]:
        if b["name"].startswith("Vandrel_Gamma_Array/"):
            array = 1e9 / b["items_per_second"]
        else:
            calls = b["cpu_time"]  # ns per call
    return calls, array


def numpy_ns(gen, shape, n=1_000_000, repeats=5):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        gen.gamma(shape, 1.0, n)
        best = min(best, time.perf_counter() - start)
    return best / n * 1e9


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program", nargs="?", default="build/default/bench/bench_samplers")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    gen = np.random.default_rng(1)
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}; median of {args.rounds} rounds, ns per variate")
    print(f"  {'shape':>5} | {'calls':>6} | {'array':>6} | {'numpy':>6} | {'calls/numpy':>11} | {'array/numpy':>11} (<= 1)")
    for shape in SHAPES:
        rows = []
        for _ in range(args.rounds):
            calls, array = cpp_ns(args.program, shape)
            npy = numpy_ns(gen, shape)
            rows.append((calls, array, npy, calls / npy, array / npy))
        med = [statistics.median(col) for col in zip(*rows)]
        print(f"  {shape:>5} | {med[0]:6.2f} | {med[1]:6.2f} | {med[2]:6.2f} | {med[3]:11.3f} | {med[4]:11.3f}")


if __name__ == "__main__":
    main()
