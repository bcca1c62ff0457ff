#!/usr/bin/env python3
"""summarize and picture of many files against cat of the same files, side by side in one run.

    python3 bench/many_files.py [--build build/default] [--files 100] [--repeats 5] [--baseline DIR]

Writes a run of (4000, 4000, 200000) networks (100 files by default) to a
temporary folder, reads them once so that they are in the page cache, then
times in turn, in every repeat: cat of every file to /dev/null, summarize
with --jobs 1 and with one job per hardware thread, and picture of the same
files likewise (into a scratch folder). Prints medians, the ratios to cat,
and the edge-list parser's speed on one core (bench_analysis's
BM_ParseFile4000), with the load average before and after. With
--baseline, the summarize of another build (an earlier commit's) is timed
in the same turns, so that before and after come from one run.
"""

import argparse
import glob
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time


def timed(cmd, cwd=None):
    start = time.perf_counter()
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--files", type=int, default=100)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--baseline", help="another build folder whose summarize is timed alongside")
    args = parser.parse_args()
    vandrel = os.path.abspath(os.path.join(args.build, "app", "vandrel"))
    cores = len(os.sched_getaffinity(0))
    print(f"{args.files} files at (4000, 4000, 200000); {cores} hardware threads; load average {load()}")
    with tempfile.TemporaryDirectory() as folder:
        data = os.path.join(folder, "run")
        subprocess.run([vandrel, "-P", "4000", "-A", "4000", "-L", "200000", "-n", str(args.files), "--seed", "7",
                        "-q", "-o", data], check=True)
        files = sorted(glob.glob(os.path.join(data, "matrix*.txt")))
        size = sum(os.path.getsize(f) for f in files)
        subprocess.run(["cat"] + files, check=True, stdout=subprocess.DEVNULL)  # into the page cache
        pictures = os.path.join(folder, "pictures")
        os.mkdir(pictures)

        def picture(jobs):
            shutil.rmtree(pictures)
            os.mkdir(pictures)
            return timed([vandrel, "picture", "-P", "4000", "-j", str(jobs)] + files, cwd=pictures)

        def summarize(program, jobs):
            return lambda: timed([program, "summarize", "-P", "4000", "-j", str(jobs)] + files)

        contenders = [
            ("cat", lambda: timed(["cat"] + files)),
            ("summarize -j 1", summarize(vandrel, 1)),
            (f"summarize -j {cores}", summarize(vandrel, cores)),
        ]
        if args.baseline:
            baseline = os.path.abspath(os.path.join(args.baseline, "app", "vandrel"))
            contenders += [("baseline -j 1", summarize(baseline, 1)),
                           (f"baseline -j {cores}", summarize(baseline, cores))]
        contenders += [
            ("picture -j 1", lambda: picture(1)),
            (f"picture -j {cores}", lambda: picture(cores)),
        ]
        times = {name: [] for name, _ in contenders}
        for _ in range(args.repeats):
            for name, f in contenders:
                times[name].append(f())
    medians = {name: statistics.median(t) for name, t in times.items()}
    cat = medians["cat"]
    print(f"{size / 1e6:.0f} MB of edge lists; medians of {args.repeats}, run in turn")
    print(f"  {'what':<16} {'seconds':>8} {'GB/s':>6} {'cat / this':>10} {'ms a file':>9} "
          f"(target >= 0.5 for summarize -j {cores})")
    for name, t in medians.items():
        per_file = f"{t / args.files * 1e3:9.2f}" if name.endswith("-j 1") else ""
        print(f"  {name:<16} {t:8.3f} {size / t / 1e9:6.2f} {cat / t:10.2f} {per_file}")
    bench = os.path.join(args.build, "bench", "bench_analysis")
    if os.path.exists(bench):
        out = subprocess.run([bench, "--benchmark_filter=BM_ParseFile4000$", "--benchmark_repetitions=5",
                              "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
        rows = [b for b in json.loads(out)["benchmarks"] if b.get("aggregate_name") == "median"]
        print(f"  edge-list parser on one core (BM_ParseFile4000, median): {rows[0]['bytes_per_second'] / 1e9:.2f} GB/s "
              "(target >= 1)")
    print(f"load average at the end: {load()}")


if __name__ == "__main__":
    main()
