# The null statistics of NODF over 999 replicates: `vandrel compare` against
# R computing vegan's nestednodf over the same 999 networks, read from the
# files that `vandrel -P P -A A -L L --seed T -n 999` writes. Both sides are
# timed in this one run; the R side also checks that vegan's NODF, N.rows and
# N.columns equal the values vandrel reports for the same networks.
#
#   Rscript bench/compare_vegan.R VANDREL [R_NETWORKS_LARGE (default 10)] [R_NETWORKS_SMALL (default 999)]
#
# At 1000 x 1000 one nestednodf call takes seconds, so R measures the first
# R_NETWORKS_LARGE networks there and its time is scaled to 999 (the
# per-network cost does not depend on which networks they are); at
# 100 x 50 it measures all 999 unless told fewer. R_NETWORKS_LARGE = 0
# leaves the large size out.

suppressPackageStartupMessages(library(vegan))

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 1) stop("usage: Rscript compare_vegan.R VANDREL [R_NETWORKS_LARGE]")
vandrel <- normalizePath(args[1])
large_count <- if (length(args) >= 2) as.integer(args[2]) else 10L
replicates <- 999L
work <- tempfile("compare_vegan")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)

run <- function(...) {
  status <- system2(vandrel, c(...), stdout = FALSE, stderr = "")
  if (status != 0) stop("vandrel failed: ", paste(c(...), collapse = " "))
}

read_network <- function(file, P, A) {
  links <- read.table(file, skip = 1, colClasses = "integer")
  m <- matrix(0L, P, A)
  m[cbind(links[[1]], links[[2]] - P)] <- 1L
  m
}

elapsed <- function(expr) unname(system.time(expr)[["elapsed"]])

one_size <- function(P, A, L, r_count) {
  dir <- file.path(work, sprintf("P%d_A%d_L%d", P, A, L))
  dir.create(dir)
  # The observed network: a replicate of another seed, as an incidence matrix.
  run("-P", P, "-A", A, "-L", L, "--seed", 424242, "-n", 1, "-q", "-o", dir)
  observed <- read_network(file.path(dir, "matrix[1].txt"), P, A)
  dimnames(observed) <- list(paste0("c", seq_len(P)), paste0("s", seq_len(A)))
  observed_csv <- file.path(dir, "observed.csv")
  write.csv(observed, observed_csv)

  null_csv <- file.path(dir, "null.csv")
  # -L: the observed replicate may hold a repeated pair, and its distinct
  # links would then make a null of another L than the files below.
  t_all <- elapsed(run("compare", "--seed", 1, "-n", replicates, "-L", L, "-q", "--null", null_csv, observed_csv))
  t_one <- elapsed(run("compare", "--seed", 1, "-n", replicates, "-L", L, "-q", "-j", 1, observed_csv))
  files <- file.path(dir, "null")
  run("-P", P, "-A", A, "-L", L, "--seed", 1, "-n", replicates, "-q", "-o", files)
  null <- read.csv(null_csv)

  r_count <- min(r_count, replicates)
  values <- matrix(NA_real_, r_count, 3)
  t_read <- 0
  t_nodf <- 0
  for (r in seq_len(r_count)) {
    t_read <- t_read + elapsed(m <- read_network(file.path(files, sprintf("matrix[%d].txt", r)), P, A))
    t_nodf <- t_nodf + elapsed(n <- nestednodf(m))
    values[r, ] <- n$statistic[c("NODF", "N.rows", "N.columns")]
  }
  worst <- max(abs(values - as.matrix(null[seq_len(r_count), c("nodf", "nodf_rows", "nodf_columns")])))
  if (!(worst <= 1e-9)) stop(sprintf("vegan and vandrel disagree at (%d, %d, %d): %g", P, A, L, worst))
  scale <- replicates / r_count
  r_total <- (t_read + t_nodf) * scale
  data.frame(network = sprintf("(%d, %d, %d)", P, A, L), r_networks = r_count,
             r_nestednodf_s = t_nodf * scale, r_with_reading_s = r_total,
             vandrel_j1_s = t_one, vandrel_default_s = t_all,
             # Against nestednodf alone, leaving R's reading of the files out.
             ratio_j1 = t_nodf * scale / t_one, ratio_default = t_nodf * scale / t_all, max_difference = worst)
}

small_count <- if (length(args) >= 3) as.integer(args[3]) else replicates
results <- one_size(100L, 50L, 800L, small_count)
if (large_count > 0) results <- rbind(results, one_size(1000L, 1000L, 20000L, large_count))
cat(sprintf("vegan %s, %s\n", packageVersion("vegan"), R.version.string))
cat("| network | R: nestednodf x 999 | R: with reading the files | vandrel compare -j 1 | vandrel compare, default jobs | nestednodf / -j 1 | nestednodf / default | largest difference |\n")
cat("|---|---|---|---|---|---|---|---|\n")
for (k in seq_len(nrow(results))) {
  x <- results[k, ]
  cat(sprintf("| %s | %.1f s%s | %.1f s | %.3f s | %.3f s | %.0fx | %.0fx | %.1g |\n", x$network, x$r_nestednodf_s,
              if (x$r_networks < replicates) sprintf(" (%d measured)", x$r_networks) else "",
              x$r_with_reading_s, x$vandrel_j1_s, x$vandrel_default_s, x$ratio_j1, x$ratio_default, x$max_difference))
}
