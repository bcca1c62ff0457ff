#!/usr/bin/env python3
"""Checks a merged sweep table against single-machine summaries.

    compare_sweep.py GRID.csv TABLE.csv REFERENCE_DIR

REFERENCE_DIR/P<P>-A<A>-L<L>/summary.csv holds each point's summary from a
run on one machine. The table must hold, for every grid row in order, the
grid's cells followed by that summary's rows without the P and A columns.
This is an independent reading of what `vandrel merge --sweep` promises.
"""
import csv
import pathlib
import sys


def main() -> int:
    grid_path, table_path, ref_dir = sys.argv[1:]
    with open(grid_path, newline="") as f:
        grid = list(csv.reader(f))
    header, rows = grid[0], [r for r in grid[1:] if r]
    col = {name: i for i, name in enumerate(header)}
    expected = []
    for row in rows:
        folder = f"P{row[col['P']]}-A{row[col['A']]}-L{row[col['L']]}"
        with open(pathlib.Path(ref_dir) / folder / "summary.csv", newline="") as f:
            summary = list(csv.reader(f))
        keep = [i for i, name in enumerate(summary[0]) if name not in col]
        if not expected:
            expected.append(header + [summary[0][i] for i in keep])
        for s in summary[1:]:
            expected.append(row + [s[i] for i in keep])
    with open(table_path, newline="") as f:
        table = list(csv.reader(f))
    if table != expected:
        for i, (a, b) in enumerate(zip(table, expected)):
            if a != b:
                print(f"compare_sweep: line {i + 1} differs:\n  got      {a}\n  expected {b}", file=sys.stderr)
                break
        else:
            print(f"compare_sweep: {len(table)} lines, expected {len(expected)}", file=sys.stderr)
        return 1
    print(f"compare_sweep: {len(rows)} points, {len(table) - 1} rows as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
