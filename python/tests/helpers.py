"""Reading the command line's CSV and files for comparison with the package."""

import csv
import io


def csv_rows(text):
    return list(csv.DictReader(io.StringIO(text)))


def assert_same_row(measures, row, skip=("file", "replicate")):
    """A measures() dict equals one CSV row of the command line, column by column."""
    assert set(measures) == set(row) - set(skip)
    for name, value in measures.items():
        field = row[name]
        if value is None:
            assert field == "", name
        elif isinstance(value, int):
            assert int(field) == value, name
        else:
            # Shortest round-trip text: equal text means the same double.
            assert float(field) == value, name


def cli_run(cli, folder, P, A, L, n, seed, libc="gnu", summary=True):
    """Runs `vandrel` into folder and returns {replicate: file bytes}, and the summary rows."""
    args = ["-P", P, "-A", A, "-L", L, "--seed", seed, "-n", n, "--libc", libc, "-o", folder, "-q"]
    if summary:
        args += ["--summary", folder / "summary.csv"]
    cli(*args)
    last = int(str(n).split("-")[-1])
    first = int(str(n).split("-")[0]) if "-" in str(n) else 1
    files = {r: (folder / f"matrix[{r}].txt").read_bytes() for r in range(first, last + 1)}
    rows = csv_rows((folder / "summary.csv").read_text()) if summary else None
    return files, rows
