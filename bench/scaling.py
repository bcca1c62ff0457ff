#!/usr/bin/env python3
"""Prints how whole runs scale with --jobs, for one build or for two side by
side, every figure measured in this one run.

    python3 bench/scaling.py [--build build/default] [--against OTHER_VANDREL]
                             [--size P A L REPLICATES] [--jobs 1 2 4 8 15]
                             [--repeat 5] [--dir FOLDER] [--processes]

Each (binary, jobs) pair runs --repeat times, the pairs interleaved round by
round so that a busy spell on a shared machine falls on all of them alike;
the table gives the median wall time, the speed-up (median time with
--jobs 1 over the median with --jobs N, of the same binary) and the
efficiency (speed-up / N). With --processes it also runs N separate
--jobs 1 processes at once, each making an N-th of the replicates from a
seed of its own: what the machine gives N copies of the sequential program
with nothing shared between them, the ceiling for a parallel run on it. The load average before and after is printed,
since other work on the machine takes cores from the larger jobs counts.
Files go to a temporary folder under --dir (default /dev/shm where it exists,
so that the figures show the program rather than the disk), removed after
each run. Every run of every binary must give the same files: the script
compares them with those of the first run and stops if they differ.
"""

import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run(binary, size, jobs, out):
    P, A, L, n = size
    shutil.rmtree(out, ignore_errors=True)
    cmd = [binary, "-P", str(P), "-A", str(A), "-L", str(L), "-n", str(n), "--seed", "1766361600", "-q", "-j",
           str(jobs), "-o", out]
    start = time.perf_counter()
    proc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"failed: {' '.join(cmd)}\n{proc.stderr}")
    return wall


def run_processes(binary, size, count, out):
    """count processes with --jobs 1 at once, each making an even share of the replicates from a seed of its own
    (no process skips replicates of another, so nothing but the machine is shared)."""
    P, A, L, n = size
    shutil.rmtree(out, ignore_errors=True)
    start = time.perf_counter()
    procs = []
    for k in range(count):
        share = n * (k + 1) // count - n * k // count
        if share == 0:
            continue
        cmd = [binary, "-P", str(P), "-A", str(A), "-L", str(L), "-n", str(share), "--seed", str(1766361600 + k),
               "-q", "-j", "1", "-o", os.path.join(out, str(k))]
        procs.append((cmd, subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)))
    for cmd, proc in procs:
        _, err = proc.communicate()
        if proc.returncode != 0:
            sys.exit(f"failed: {' '.join(cmd)}\n{err}")
    wall = time.perf_counter() - start
    shutil.rmtree(out, ignore_errors=True)
    return wall


def same_files(a, b):
    names = sorted(os.listdir(a))
    if names != sorted(os.listdir(b)):
        return False
    _, mismatch, errors = filecmp.cmpfiles(a, b, names, shallow=False)
    return not mismatch and not errors


def measure(binaries, size, jobs, repeat, folder=None, processes=False):
    """Times whole runs of each (name, binary) at each jobs count, `repeat` rounds interleaved. Returns a dict
    with the times per (name, jobs), those of separate processes per jobs count, and the load averages."""
    tmp = tempfile.mkdtemp(prefix="vandrel-scaling-", dir=folder)
    try:
        reference = os.path.join(tmp, "reference")
        out = os.path.join(tmp, "run")
        times = {(name, j): [] for name, _ in binaries for j in jobs}
        separate = {j: [] for j in jobs}
        load_before = os.getloadavg()
        for _ in range(repeat):
            for j in jobs:
                for name, b in binaries:
                    times[(name, j)].append(run(b, size, j, out))
                    if not os.path.exists(reference):
                        os.rename(out, reference)
                    elif not same_files(reference, out):
                        sys.exit(f"{name} with --jobs {j} wrote other files than the first run")
                if processes and j > 1:
                    separate[j].append(run_processes(binaries[0][1], size, j, out))
        load_after = os.getloadavg()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return {"binaries": binaries, "size": size, "jobs": jobs, "repeat": repeat, "times": times,
            "separate": separate if processes else None, "load": (load_before, load_after)}


def print_table(m):
    """Prints what measure() found: per jobs count, each binary's median time, speed-up and efficiency."""
    binaries, jobs, times, separate = m["binaries"], m["jobs"], m["times"], m["separate"]
    P, A, L, n = m["size"]
    before, after = m["load"]
    print(f"whole runs at ({P}, {A}, {L}), {n} replicates, median of {m['repeat']}; load average "
          f"{before[0]:.1f} {before[1]:.1f} {before[2]:.1f} before, {after[0]:.1f} {after[1]:.1f} {after[2]:.1f} after")
    header = f"{'jobs':>4}" + "".join(f" | {name:>10} {'speed-up':>8} {'effic.':>6}" for name, _ in binaries)
    if separate is not None:
        header += f" | {'N processes':>11} {'speed-up':>8}"
    print(header)
    print("-" * len(header))
    for j in jobs:
        line = f"{j:>4}"
        for name, _ in binaries:
            t = statistics.median(times[(name, j)])
            base = statistics.median(times[(name, 1)])
            line += f" | {t:9.3f}s {base / t:8.2f} {base / t / j:6.2f}"
        if separate is not None:
            base = statistics.median(times[(binaries[0][0], 1)])
            if separate[j]:
                t = statistics.median(separate[j])
                line += f" | {t:10.3f}s {base / t:8.2f}"
            else:
                line += f" | {'':>11} {'':>8}"
        print(line)
    if separate is not None:
        print("N processes: N separate --jobs 1 runs of the first build at once, each making an N-th of the")
        print("replicates (from seeds of their own, so their files are not compared); their speed-up is over its")
        print("--jobs 1 run: the ceiling that the machine allows right now.")
    print("speed-up: median time with --jobs 1 over that with --jobs N, of the same build; efficiency: speed-up / N.")
    print("Every run of every build wrote the same files.")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build/default", help="release build folder (default build/default)")
    ap.add_argument("--against", default=None, help="another vandrel binary to measure beside it")
    ap.add_argument("--size", nargs=4, type=int, default=[4000, 4000, 200000, 240], metavar=("P", "A", "L", "N"))
    ap.add_argument("--jobs", nargs="+", type=int, default=None, help="jobs counts (default 1 2 4 8 and all threads)")
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--dir", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    ap.add_argument("--processes", action="store_true", help="also run N separate --jobs 1 processes at once")
    args = ap.parse_args()

    binaries = [("this build", os.path.join(args.build, "app", "vandrel"))]
    if args.against:
        binaries.append(("against", args.against))
    for _, b in binaries:
        if not os.path.exists(b):
            sys.exit(f"{b} not found")
    threads = os.cpu_count() or 1
    jobs = sorted(set(args.jobs or [1, 2, 4, 8, threads]) | {1})
    print(f"{threads} hardware threads")
    print_table(measure(binaries, tuple(args.size), jobs, args.repeat, args.dir, args.processes))


if __name__ == "__main__":
    main()
