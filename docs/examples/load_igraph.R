# Rscript load_igraph.R FILE P A      (or: Rscript load_igraph.R FILE run.json)
suppressPackageStartupMessages(library(igraph))
args <- commandArgs(trailingOnly = TRUE)
file <- args[1]
if (length(args) == 2) {  # the run's manifest (--manifest run.json) holds P and A
  run <- jsonlite::fromJSON(args[2])
  P <- run$P
  A <- run$A
} else {
  P <- as.integer(args[2])
  A <- as.integer(args[3])
}
# read.table opens .gz files itself; .zst goes through the zstd program.
input <- if (grepl("\\.zst$", file)) pipe(paste("zstd -dc", shQuote(file))) else file
# The header line "P  A" names the two columns: customer and supplier numbers.
links <- read.table(input, header = TRUE)
# The P x A incidence matrix of link counts, unlinked customers and suppliers included (a repeated
# link adds 1 to its cell). Sparse, so that 10^5 x 10^5 nodes and beyond take memory by the links.
M <- Matrix::sparseMatrix(i = links$P, j = links$A - P, x = 1, dims = c(P, A),
                          dimnames = list(customer = as.character(1:P), supplier = as.character((P + 1):(P + A))))
g <- graph_from_incidence_matrix(M, multiple = TRUE)
n <- format(c(nrow(M), ncol(M), sum(M), vcount(g)), scientific = FALSE, trim = TRUE)
cat(n[1], "x", n[2], "matrix,", n[3], "links,", n[4], "vertices\n")
