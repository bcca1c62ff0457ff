import sys
import igraph as ig

with open(sys.argv[1]) as f:
    next(f)  # the header line "P  A"
    edges = [tuple(map(int, line.split())) for line in f]
# Node numbers become vertex ids (vertex 0 stays unused).
g = ig.Graph(edges=edges)
print(g.vcount(), g.ecount())
