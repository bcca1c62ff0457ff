# What the two null-model benchmarks beside vegan share: the timer and the
# webs they draw. Sourced by bench/null_models_vegan.R and
# bench/compare_null_models_vegan.R, so that both time the same webs.

elapsed <- function(expr) unname(system.time(expr)[["elapsed"]])

# `links` distinct cells drawn with weights ~ 1 / rank of row and column,
# and `visits` counts over them (each at least 1).
skewed <- function(P, A, links, visits, seed) {
  set.seed(seed)
  w <- outer(1 / seq_len(P), 1 / seq_len(A))
  cells <- sample(P * A, links, prob = w)
  m <- matrix(0L, P, A)
  m[cells] <- 1L
  extra <- sample(cells, visits - links, replace = TRUE)
  counts <- m
  for (k in extra) counts[k] <- counts[k] + 1L
  dimnames(m) <- dimnames(counts) <- list(paste0("c", seq_len(P)), paste0("s", seq_len(A)))
  list(binary = m, counts = counts)
}

# The web of one size written as CSV with names, binary and with counts,
# into `work`: the files both sides of a comparison read.
skewed_files <- function(work, P, A, links, visits) {
  web <- skewed(P, A, links, visits, 7)
  files <- list(binary = file.path(work, "binary.csv"), counts = file.path(work, "counts.csv"))
  write.csv(web$binary, files$binary)
  write.csv(web$counts, files$counts)
  c(web, list(files = files))
}

# The first 999 replicates of both sizes, the large one only when vegan is
# given replicates there (R_REPLICATES_LARGE > 0).
both_sizes <- function(one_size, replicates, large_r) {
  results <- one_size(100L, 50L, 1000L, 3000L, replicates)
  if (large_r > 0) results <- rbind(results, one_size(1000L, 1000L, 20000L, 60000L, large_r))
  results
}
