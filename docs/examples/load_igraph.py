# python3 load_igraph.py FILE P A      (or: python3 load_igraph.py FILE run.json)
import gzip, json, subprocess, sys
import igraph as ig

path, rest = sys.argv[1], sys.argv[2:]
if len(rest) == 1:  # the run's manifest (--manifest run.json) holds P and A
    run = json.load(open(rest[0]))
    P, A = run["P"], run["A"]
else:
    P, A = int(rest[0]), int(rest[1])
if path.endswith(".gz"):
    text = gzip.open(path, "rt").read()
elif path.endswith(".zst"):
    text = subprocess.run(["zstd", "-dc", path], check=True, capture_output=True, text=True).stdout
else:
    text = open(path).read()
# Skip the header line "P  A"; every other line is one link, customer then supplier.
links = [tuple(map(int, line.split())) for line in text.splitlines()[1:] if line.strip()]
# Vertex k is node k + 1: customers 0..P-1 (type False), suppliers P..P+A-1 (type True).
g = ig.Graph.Bipartite([False] * P + [True] * A, [(c - 1, s - 1) for c, s in links])
g.vs["name"] = [str(k) for k in range(1, P + A + 1)]
print(f"{g.vcount()} vertices ({P} customers, {sum(g.vs['type'])} suppliers), {g.ecount()} links")
