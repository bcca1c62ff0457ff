library(igraph)
file <- commandArgs(trailingOnly = TRUE)[1]
# The header line "P  A" names the two columns: customer and supplier.
edges <- read.table(file, header = TRUE)
g <- graph_from_data_frame(edges, directed = FALSE)
cat(vcount(g), ecount(g), "\n")
