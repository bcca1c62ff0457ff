# python3 load_networkx.py FILE P A      (or: python3 load_networkx.py FILE run.json)
import gzip, json, subprocess, sys
import networkx as nx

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
# A repeated pair (customer 1 may hold a supplier twice) needs a MultiGraph.
G = nx.MultiGraph() if len(set(links)) < len(links) else nx.Graph()
G.add_nodes_from(range(1, P + 1), bipartite=0)          # customers 1..P, linked or not
G.add_nodes_from(range(P + 1, P + A + 1), bipartite=1)  # suppliers P+1..P+A
G.add_edges_from(links)
customers = sum(1 for _, side in G.nodes(data="bipartite") if side == 0)
print(f"{G.number_of_nodes()} nodes ({customers} customers, {G.number_of_nodes() - customers} suppliers),",
      f"{G.number_of_edges()} links, {type(G).__name__}")
