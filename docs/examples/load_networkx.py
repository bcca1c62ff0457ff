import sys
import networkx as nx

# The header line "P  A" is not an edge: read it as a comment. A MultiGraph
# keeps the repeated links that customer 1 can hold.
G = nx.read_edgelist(sys.argv[1], comments="P", nodetype=int, create_using=nx.MultiGraph)
print(G.number_of_nodes(), G.number_of_edges())
