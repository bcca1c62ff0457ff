#!/usr/bin/env python3
"""Prints vandrel's performance table, every figure measured side by side in
this one run.

    python3 bench/perf_table.py [--build build/default] [--dir FOLDER] [--quick]

Needs a release build (cmake --preset default && cmake --build build/default).
For each size it runs whole runs with --jobs 1 and --jobs N (N = hardware
threads), measures the write floor (the same files' bytes, already formatted,
written with one write call each, under the same rename discipline), the
fast model against the literal reference model (bench_model), peak memory,
and, when igraph's development files are installed, igraph's bipartite
G(n, m) generator with its own edge-list writer. Files go to a temporary
folder (under --dir, default the system's temporary folder) that is removed
afterwards.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import scaling

SIZES = [  # P, A, L, replicates
    (100, 50, 800, 100),
    (1000, 1000, 20000, 100),
    (4000, 4000, 200000, 100),
    (100000, 100000, 10_000_000, 4),
]


# The kernel reports a child's peak memory from its fork on, so a child of
# this script (which holds whole files in memory) would show the script's
# own peak too. GNU time, a small process of its own, starts the program and
# reports its true peak; without it the peaks are not shown.
GNU_TIME = "/usr/bin/time"


def run(cmd, cwd=None):
    """Runs a command; returns (wall seconds, peak resident KiB or None)."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".rss") as rss_file:
        timed = os.access(GNU_TIME, os.X_OK)
        full = [GNU_TIME, "-f", "%M", "-o", rss_file.name] + cmd if timed else cmd
        start = time.perf_counter()
        proc = subprocess.Popen(full, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, _ = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        err = proc.stderr.read().decode()
        proc.stderr.close()
        if status != 0:
            sys.exit(f"failed: {' '.join(cmd)}\n{err}")
        return wall, int(rss_file.read().split()[-1]) if timed else None


def rss_text(kib):
    return f"{kib / 1024:5.1f}MiB" if kib is not None else f"{'n/a':>8}"


def vandrel_run(binary, size, jobs, out):
    P, A, L, n = size
    shutil.rmtree(out, ignore_errors=True)
    return run([binary, "-P", str(P), "-A", str(A), "-L", str(L), "-n", str(n), "--seed", "1766361600",
                "-q", "-j", str(jobs), "-o", out])


# The writer's buffer (kBufferBytes in simulation/src/buffered_file.cpp).
OUTPUT_BUFFER_BYTES = 1 << 18


def largest_replicate_links(folder, n):
    """Links of the run's largest replicate: its file's lines after the header."""
    most = 0
    for r in range(1, n + 1):
        with open(os.path.join(folder, f"matrix[{r}].txt"), "rb") as f:
            most = max(most, sum(1 for _ in f) - 1)
    return most


def write_floor(folder, n):
    """Seconds to write the run's files, already formatted, one write call each."""
    blobs = []
    for r in range(1, n + 1):
        with open(os.path.join(folder, f"matrix[{r}].txt"), "rb") as f:
            blobs.append(f.read())
    floor_dir = folder + "-floor"
    os.makedirs(floor_dir, exist_ok=True)
    start = time.perf_counter()
    for r, blob in enumerate(blobs, 1):
        partial = os.path.join(floor_dir, f".matrix[{r}].txt.partial")
        fd = os.open(partial, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666)
        view = memoryview(blob)
        while view:
            view = view[os.write(fd, view):]
        os.close(fd)
        os.rename(partial, os.path.join(floor_dir, f"matrix[{r}].txt"))
    seconds = time.perf_counter() - start
    shutil.rmtree(floor_dir)
    return seconds


def model_ratios(build, slow):
    """Fast versus reference model, from bench_model, keyed by (P, A, L). The
    reference model rescans everything at every link step; at (4000, 4000,
    200000) it runs for many minutes, so that size is only measured on request."""
    binary = os.path.join(build, "bench", "bench_model")
    if not os.path.exists(binary):
        return {}
    cmd = [binary, "--benchmark_filter=SideBySide", "--benchmark_format=json"]
    if slow:
        cmd.append("--slow-reference")
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    ratios = {}
    for b in json.loads(out)["benchmarks"]:
        args = tuple(int(a) for a in b["name"].split("/")[1:4])
        ratios[args] = b["ratio"]
    return ratios


def summarize_line(binary, folder, n):
    """vandrel summarize over the files of the last run: time per file and the parsing rate."""
    files = [os.path.join(folder, f"matrix[{r}].txt") for r in range(1, n + 1)]
    size = sum(os.path.getsize(f) for f in files)
    run([binary, "summarize", "-P", "4000"] + files)  # warm the page cache
    t, _ = run([binary, "summarize", "-P", "4000"] + files)
    print(f"summarize of those {n} files: {t / n * 1e3:.2f} ms per file, {size / t / 1e6:.0f} MB/s of edge list "
          "(parsing and all the measures)")


def igraph_helper(tmp):
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "igraph_bipartite_gnm.c")
    try:
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "igraph"], check=True, capture_output=True,
                               text=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        return None
    binary = os.path.join(tmp, "igraph_bipartite_gnm")
    if subprocess.run(["cc", "-O2", source, "-o", binary] + flags, capture_output=True).returncode != 0:
        return None
    return binary


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build/default", help="release build folder (default build/default)")
    ap.add_argument("--dir", default=None, help="where the temporary files go")
    ap.add_argument("--quick", action="store_true", help="fewer replicates, for a first look")
    ap.add_argument("--slow-reference", action="store_true",
                    help="also time the reference model at (4000, 4000, 200000): many minutes")
    args = ap.parse_args()
    binary = os.path.join(args.build, "app", "vandrel")
    if not os.path.exists(binary):
        sys.exit(f"{binary} not found: build first (cmake --preset default && cmake --build build/default)")
    jobs = os.cpu_count() or 1
    tmp = tempfile.mkdtemp(prefix="vandrel-bench-", dir=args.dir)
    try:
        ratios = model_ratios(args.build, args.slow_reference)
        igraph = igraph_helper(tmp)
        start_load = os.getloadavg()
        print(f"vandrel performance, {jobs} hardware threads; times per network unless marked")
        print(f"load average (1, 5, 15 min) at the start: {start_load[0]:.1f} {start_load[1]:.1f} {start_load[2]:.1f}")
        print()
        header = (f"{'P':>7} {'A':>7} {'L':>9} {'reps':>4} | {'jobs 1':>9} {f'jobs {jobs}':>9} {'speed-up':>8} | "
                  f"{'floor':>9} {'x floor':>7} | {'fast/ref':>9} | {'igraph':>9} {'ig / v':>8} | "
                  f"{'RSS j1':>8} {f'RSS j{jobs}':>8}")
        print(header)
        print("-" * len(header))
        memory = []
        for size in SIZES:
            P, A, L, n = size
            if args.quick:
                n = max(2, n // 10)
                size = (P, A, L, n)
            out = os.path.join(tmp, "run")
            t1, rss1 = vandrel_run(binary, size, 1, out)
            links = largest_replicate_links(out, n)
            floor = write_floor(out, n)
            tn, rssn = vandrel_run(binary, size, jobs, out)
            ratio = ratios.get((P, A, L))
            ratio_text = f"{ratio:9.0f}" if ratio else f"{'n/a':>9}"
            if igraph:
                os.makedirs(os.path.join(tmp, "ig"), exist_ok=True)
                ig = float(subprocess.run([igraph, str(P), str(A), str(L), str(min(n, 10)), os.path.join(tmp, "ig")],
                                          check=True, capture_output=True, text=True).stdout)
                shutil.rmtree(os.path.join(tmp, "ig"))
                ig_text = f"{ig * 1e3:7.2f}ms {ig / (t1 / n):7.1f}x"
            else:
                ig_text = f"{'n/a':>9} {'':>8}"
            print(f"{P:>7} {A:>7} {L:>9} {n:>4} | {t1 / n * 1e3:7.2f}ms {tn / n * 1e3:7.2f}ms {t1 / tn:7.1f}x | "
                  f"{floor / n * 1e3:7.2f}ms {t1 / floor:6.2f}x | {ratio_text} | {ig_text} | "
                  f"{rss_text(rss1)} {rss_text(rssn)}")
            memory.append((P, A, L, rss1, links))
        print()
        P, A, L, rss1, links = memory[-1]
        if rss1 is not None:
            need = (links + 1) * 4 + OUTPUT_BUFFER_BYTES
            print(f"peak RSS with --jobs 1 at ({P}, {A}, {L}): {rss1} KiB ({rss1 * 1024} bytes) = {rss1 * 1024 / need:.3f} x the largest")
            print(f"replicate's link storage ({links} links + 1 spare entry, 4 bytes each: {(links + 1) * 4} bytes) plus the")
            print(f"output buffer ({OUTPUT_BUFFER_BYTES} bytes), {need} bytes in all")
        else:
            print(f"peak RSS: not measured ({GNU_TIME} not found: install Debian's time package)")
        print()
        size = (4000, 4000, 200000, 240 if not args.quick else 24)
        print("scaling with --jobs (bench/scaling.py measures more, and two builds side by side):")
        scaling.print_table(scaling.measure([("vandrel", binary)], size, sorted({1, 2, 4, 8, jobs}), 3, args.dir))
        print()
        scaling.print_table(scaling.measure([("vandrel", binary)], (100000, 100000, 2000000, 32 if not args.quick else 8),
                                            sorted({1, min(8, jobs)}), 3, args.dir))
        print()
        out = os.path.join(tmp, "run")
        vandrel_run(binary, size, jobs, out)
        summarize_line(binary, os.path.join(tmp, "run"), size[3])
        print()
        print("jobs 1 / jobs N: whole runs, divided by the replicates. floor: the same bytes written with one write")
        print("call per file. fast/ref: fast model against the literal reference model on the same replicate")
        print("(bench_model; n/a: not measured, see --slow-reference; at the largest size it would take days).")
        print("speed-up: jobs 1 over jobs N. x floor: jobs 1 over the floor.")
        print("igraph: bipartite G(n, m) with its edge-list writer" + ("" if igraph else " (not measured: install libigraph-dev and pkg-config)") + ";")
        print("ig / v: igraph's time over vandrel's --jobs 1 time (above 1: vandrel is faster).")
        print(f"RSS j1, RSS j{jobs}: peak resident memory of the --jobs 1 and --jobs {jobs} runs.")
        end_load = os.getloadavg()
        print(f"load average (1, 5, 15 min) at the end: {end_load[0]:.1f} {end_load[1]:.1f} {end_load[2]:.1f}")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
