"""Is a web more nested than expected, and under which null model? vegan's sipoo and dune against every null.

    python3 compare_nulls.py [OUTPUT.png]

Reads data/sipoo.csv and data/dune.csv (vegan's datasets as R's write.csv
writes them, rows the customers), compares each with every null model of
vandrel compare, prints the tables and a grid of z per measure and null, and
with OUTPUT.png draws the null distributions of NODF.
"""

import sys
from pathlib import Path

import vandrel

DATA = Path(__file__).resolve().parent / "data"
BINARY = ["assembly", "r00", "r0", "c0", "curveball"]
NESTEDNESS = ["connectance", "nodf", "nodf_rows", "nodf_columns"]


def grid(table, measures):
    """z per measure (rows) and null model (columns); "fixed" where the null holds the observed value."""
    rows = table[table.measure.isin(measures)].copy()
    rows["z"] = rows["z"].map("{:.2f}".format).where(rows.null_sd > 0, "fixed")
    return rows.pivot(index="measure", columns="null_model", values="z").loc[measures, list(table.null_model.unique())]


results = {
    # Presence and absence: the binary nulls keep totals of the 0/1 pattern.
    "sipoo": vandrel.compare(DATA / "sipoo.csv", 999, seed=1766361600, null_model=BINARY),
    "dune": vandrel.compare(DATA / "dune.csv", 999, seed=1766361600, null_model=BINARY),
    # dune's cover classes as counts: r2dtable keeps every row and column total.
    "dune, cover as counts": vandrel.compare(DATA / "dune.csv", 999, seed=1766361600, counts=True,
                                             null_model=["r2dtable", "r00", "curveball"]),
}
for name, table in results.items():
    print(f"== {name}")
    print(table)  # the null models, the seed and the command, then the table
    print()
    print("z of", ", ".join(NESTEDNESS), "under each null model:")
    print(grid(table, NESTEDNESS).to_string())
    print()

if len(sys.argv) > 1:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(len(results), 5, figsize=(15, 3 * len(results)), squeeze=False)
    for row, (name, table) in zip(axes, results.items()):
        for ax, model in zip(row, table.null_models):
            null = table.null[table.null.null_model == model]["nodf"]
            observed = table[(table.null_model == model) & (table.measure == "nodf")].iloc[0]
            ax.hist(null, bins=30, color="lightgray", edgecolor="gray")
            ax.axvline(observed["observed"], color="crimson")
            ax.set_title(f"{name}: {model}\nz = {observed['z']:.2f}, p = {observed['p']:.3f}", fontsize=9)
            ax.set_xlabel("NODF")
        for ax in row[len(table.null_models):]:
            ax.axis("off")
    fig.tight_layout()
    fig.savefig(sys.argv[1])
