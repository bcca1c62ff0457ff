#!/usr/bin/env python3
"""Measures how soon a shard starts, with a plan and without one.

    python3 bench/shard_start.py [--build build/default] [--replicates 100000]
                                 [--shards 1000] [--dir FOLDER] [--no-replay]

For a run of (4000, 4000, 200000) split into shards, it times the plan step
(`vandrel plan`, one sequential pass of x), then the last shard twice: from
the plan, and without one (`--shard K/N --seed T`, which walks x through
every replicate before the shard). A shard's start is the time from its
launch until its first replicate begins: the time to its first progress
line less one replicate's own time (the gap between its first two lines,
with -j 1). Both shards run in this one process of the script, side by
side, so the ratio holds on a shared machine.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

SIZE = ["-P", "4000", "-A", "4000", "-L", "200000"]
SEED = ["--seed", "1766361600"]


def first_lines(cmd, count=3):
    """Launches cmd; gives the seconds from launch to each of its first lines."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    times = []
    for _ in range(count):
        line = proc.stdout.readline()
        if not line:
            break
        times.append(time.perf_counter() - start)
    proc.kill()
    proc.wait()
    if len(times) < 2:
        sys.exit(f"failed: {' '.join(cmd)}\n{proc.stderr.read()}")
    return times


def start_of(times):
    one = times[1] - times[0]
    return times[0] - one, one


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--replicates", type=int, default=100000)
    parser.add_argument("--shards", type=int, default=1000)
    parser.add_argument("--dir", default=None)
    parser.add_argument("--no-replay", action="store_true", help="skip the shard without a plan")
    args = parser.parse_args()
    binary = os.path.join(args.build, "app", "vandrel")
    work = tempfile.mkdtemp(prefix="vandrel-shard-start-", dir=args.dir)
    try:
        n = ["-n", str(args.replicates)]
        plan = os.path.join(work, "plan.json")
        t = time.perf_counter()
        with open(plan, "w") as out:
            subprocess.run([binary, "plan", *SIZE, *SEED, *n, "--shards", str(args.shards)], stdout=out, check=True)
        plan_seconds = time.perf_counter() - t
        per = plan_seconds / args.replicates * 1000
        print(f"plan step, one pass of x over {args.replicates} replicates: {plan_seconds:.1f} s ({per:.3f} ms each)")
        print(f"plan file: {os.path.getsize(plan) / 1024:.0f} KiB for {args.shards} shards")

        last = f"{args.shards}/{args.shards}"
        common = ["--shard", last, "-j", "1"]
        planned = first_lines([binary, "--plan", plan, *common, "-o", os.path.join(work, "planned")])
        start, one = start_of(planned)
        print(f"last shard ({last}) with the plan: first replicate starts after {start * 1000:.1f} ms"
              f" (first line at {planned[0] * 1000:.1f} ms, one replicate {one * 1000:.1f} ms)")
        if not args.no_replay:
            walked = first_lines([binary, *SIZE, *SEED, *n, *common, "-o", os.path.join(work, "walked")])
            wstart, _ = start_of(walked)
            print(f"last shard ({last}) without a plan: first replicate starts after {wstart:.1f} s"
                  f"  -> the plan starts it {wstart / start:.0f}x sooner")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
