#!/usr/bin/env python3
"""Prints what --format and --compress cost against the plain edge lists,
every figure measured side by side in this one run.

    python3 bench/formats.py [--build build/default] [--dir FOLDER] [--replicates N] [--jobs N] [--rounds N]
                             [--against OTHER_BUILD] [--only NAME ...]

Needs a release build. At (P, A, L) = (10^5, 10^5, 10^7) it runs the same
seeded run as edge lists, as edge lists compressed with gzip and with zstd,
and as the csv table (plain and zstd), each into a fresh folder on the same
disk (under --dir, default the system's temporary folder, removed
afterwards), in turn and for several rounds, and reports the median wall
time of each and the bytes written, with the ratios to the edge lists (and
of the compressed csv table to the plain one). The
files of each run are also read back and compared with the edge lists' text,
so a ratio is never bought by writing something else.

With --against, a second build (another version of vandrel) runs every
variant too, interleaved with this one in each round, and both tables are
printed, each variant's time also against the other build's: a change is
judged side by side on the same disk at the same moment. With --only, just
the edge lists and the variants named (e.g. --only "edges --compress zst")
run, so more rounds fit in the same time.
"""

import argparse
import gzip
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

P, A, L = 100_000, 100_000, 10_000_000

VARIANTS = [  # name, options
    ("edges", []),
    ("edges --compress zst", ["--compress", "zst"]),
    ("edges --compress gz", ["--compress", "gz"]),
    ("csv", ["--format", "csv"]),
    ("csv --compress zst", ["--format", "csv", "--compress", "zst"]),
]


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder) if not f.startswith("."))


def run(binary, options, out, n, jobs):
    shutil.rmtree(out, ignore_errors=True)
    cmd = [binary, "-P", str(P), "-A", str(A), "-L", str(L), "-n", str(n), "--seed", "1766361600", "-q",
           "-j", str(jobs), "-o", out] + options
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def text_of(folder, name):
    """The text of a run's files, decompressed, as one edge-list text per replicate."""
    files = sorted(f for f in os.listdir(folder) if not f.startswith("."))
    out = {}
    for f in files:
        path = os.path.join(folder, f)
        if f.endswith(".gz"):
            data = gzip.open(path, "rb").read()
        elif f.endswith(".zst"):
            data = subprocess.run(["zstd", "-dc", path], check=True, capture_output=True).stdout
        else:
            data = open(path, "rb").read()
        out[f.split(".")[0]] = data
    return out


def csv_as_edges(table):
    """The csv table's rows regrouped as the edge lists' text of each replicate."""
    reps = {}
    for line in table.splitlines()[1:]:
        r, c, s = line.split(b",")
        reps.setdefault(int(r), []).append(c + b"   " + s + b"\n")
    return {f"matrix[{r}]": b"P  A\n" + b"".join(lines) for r, lines in reps.items()}


def check(base, label, variants):
    """The last round's files of one build, checked against its edge lists."""
    edges = text_of(os.path.join(base, label + "-edges"), "edges")
    for name, _ in variants[1:]:
        got = text_of(os.path.join(base, label + "-" + name.replace(" ", "_")), name)
        if name.startswith("csv"):
            got = csv_as_edges(next(iter(got.values())))
        if got != edges:
            sys.exit(f"{label} {name}: the files do not hold the edge lists' networks")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build/default")
    ap.add_argument("--against", default=None, help="another build to run side by side")
    ap.add_argument("--dir", default=None)
    ap.add_argument("--replicates", type=int, default=8)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--only", nargs="+", default=None, metavar="NAME",
                    help="run only the edge lists and these variants")
    args = ap.parse_args()
    variants = VARIANTS
    if args.only:
        unknown = [n for n in args.only if n not in dict(VARIANTS)]
        if unknown:
            sys.exit(f"unknown variant {unknown[0]!r}; the variants are: " + ", ".join(n for n, _ in VARIANTS))
        variants = [v for v in VARIANTS if v[0] == "edges" or v[0] in args.only]
    builds = [("this", args.build)] + ([("other", args.against)] if args.against else [])
    base = tempfile.mkdtemp(prefix="vandrel-formats-", dir=args.dir)
    load_before = os.getloadavg()
    try:
        times = {(label, name): [] for label, _ in builds for name, _ in variants}
        sizes = {}
        for _ in range(args.rounds):
            for name, options in variants:
                for label, build in builds:
                    out = os.path.join(base, label + "-" + name.replace(" ", "_"))
                    binary = os.path.join(build, "app", "vandrel")
                    times[(label, name)].append(run(binary, options, out, args.replicates, args.jobs))
                    sizes[(label, name)] = folder_bytes(out)
        for label, _ in builds:
            check(base, label, variants)
        load = " / ".join(f"{a:.2f}" for a in load_before[:1] + os.getloadavg()[:1])
        print(f"P = {P}, A = {A}, L = {L}: {args.replicates} replicates, --jobs {args.jobs}, "
              f"median of {args.rounds} rounds each, files in {base}; load average (1 min) before / after: {load}")
        for label, build in builds:
            print(f"\n{build}:")
            other = "x other" if len(builds) > 1 else ""
            print(f"{'':24} {'seconds':>9} {'x edges':>8} {'MB':>9} {'edges / this':>13} {other:>8}")
            t0 = statistics.median(times[(label, "edges")])
            b0 = sizes[(label, "edges")]
            for name, _ in variants:
                t = statistics.median(times[(label, name)])
                line = f"{name:24} {t:9.2f} {t / t0:8.2f} {sizes[(label, name)] / 1e6:9.1f} {b0 / sizes[(label, name)]:13.2f}"
                if len(builds) > 1:
                    mate = "other" if label == "this" else "this"
                    line += f" {t / statistics.median(times[(mate, name)]):8.2f}"
                print(line)
            if (label, "csv") in times and (label, "csv --compress zst") in times:
                csv = statistics.median(times[(label, "csv")])
                print(f"{'csv --compress zst':24} "
                      f"{statistics.median(times[(label, 'csv --compress zst')]) / csv:9.2f} x csv")
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
