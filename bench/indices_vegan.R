# Speed of vandrel's indices beside vegan's functions on the same webs,
# measured side by side in one run and printed as ratios: nestedtemp,
# nestedchecker, nesteddisc and nestednodf(weighted = TRUE) against
# bench_indices (bench/indices.cpp) on vegan's BCI, dune and mite and on a
# network vandrel grows, and R's svd() against the spectral radius. The
# modularity of a 1000 x 1000 web with 20 000 links is timed on vandrel's
# side alone (vegan has none). Last, the default summary row through the
# measure list beside the row as summarize made it before.
#
#   cmake --build --preset default --target bench_indices vandrel
#   Rscript bench/indices_vegan.R [BENCH_INDICES] [VANDREL]
#
# R's times are medians of three batches of calls, each of at least 0.2 s
# (a single call for slow functions); vandrel's are Google Benchmark's.

suppressPackageStartupMessages({
  library(vegan)
  library(jsonlite)
})
args <- commandArgs(trailingOnly = TRUE)
bench <- normalizePath(if (length(args) >= 1) args[1] else "build/default/bench/bench_indices")
vandrel <- normalizePath(if (length(args) >= 2) args[2] else "build/default/app/vandrel")
work <- tempfile("indices_bench")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)

grow <- function(P, A, L, seed) {
  dir <- file.path(work, "grown")
  if (system2(vandrel, c("-P", P, "-A", A, "-L", L, "--seed", seed, "-n", 1, "-q", "-o", dir)) != 0) stop("vandrel failed")
  links <- read.table(file.path(dir, "matrix[1].txt"), skip = 1)
  m <- matrix(0, P, A)
  for (k in seq_len(nrow(links))) m[links[[1]][k], links[[2]][k] - P] <- m[links[[1]][k], links[[2]][k] - P] + 1
  m
}

data(BCI, dune, mite)
webs <- list(BCI = as.matrix(BCI), dune = as.matrix(dune), mite = as.matrix(mite), grown_300x300 = grow(300, 300, 4000, 5))
set.seed(3)
big <- matrix(0, 1000, 1000)
big[sample(length(big), 20000)] <- 1
webs_dir <- file.path(work, "webs")
dir.create(webs_dir)
for (name in names(webs)) write.table(unname(webs[[name]]), file.path(webs_dir, paste0(name, ".csv")), sep = ",",
                                      row.names = FALSE, col.names = FALSE)
write.table(big, file.path(webs_dir, "uniform_1000x1000.csv"), sep = ",", row.names = FALSE, col.names = FALSE)

# Seconds of one call: calls in batches growing until a batch takes 0.2 s
# (one call at a time for slow functions), the median of three batches.
r_time <- function(f) {
  n <- 1L
  repeat {
    t <- system.time(for (k in seq_len(n)) f())[["elapsed"]]
    if (t >= 0.2 || n >= 100000L) break
    n <- n * 4L
  }
  batches <- c(t, vapply(1:2, function(i) system.time(for (k in seq_len(n)) f())[["elapsed"]], 0))
  median(batches) / n
}

functions <- list(
  temperature = function(w, b) nestedtemp(b),
  checkerboards = function(w, b) nestedchecker(b),
  discrepancy = function(w, b) nesteddisc(b),
  weighted_nodf = function(w, b) nestednodf(w, weighted = TRUE),
  spectral_radius = function(w, b) svd(b, 0, 0)$d[1]
)
r_times <- list()
for (name in names(webs)) {
  w <- webs[[name]]
  dimnames(w) <- NULL
  b <- (w > 0) + 0
  for (index in names(functions)) {
    r_times[[paste(index, name, sep = "/")]] <- suppressWarnings(r_time(function() functions[[index]](w, b)))
  }
}

Sys.setenv(VANDREL_INDEX_WEBS = webs_dir)
out <- system2(bench, c("--benchmark_format=json", "--benchmark_min_time=0.3",
                        shQuote(paste0("--benchmark_filter=^(temperature|checkerboards|discrepancy|weighted_nodf|spectral_radius|",
                                              "modularity|modularity_weighted|summary_row_measures|summary_row_measure_set)/"))),
               stdout = TRUE, stderr = FALSE)
results <- fromJSON(paste(out, collapse = "\n"))$benchmarks
unit <- c(ns = 1e-9, us = 1e-6, ms = 1e-3, s = 1)
ours <- setNames(results$real_time * unit[results$time_unit], results$name)

cat(sprintf("%-16s %-18s %12s %12s %9s\n", "index", "web", "R (ms)", "vandrel (ms)", "ratio"))
worst <- Inf
for (key in names(r_times)) {
  parts <- strsplit(key, "/", fixed = TRUE)[[1]]
  ratio <- r_times[[key]] / ours[[key]]
  worst <- min(worst, ratio)
  cat(sprintf("%-16s %-18s %12.3f %12.3f %8.0fx\n", parts[1], parts[2], 1e3 * r_times[[key]], 1e3 * ours[[key]], ratio))
}
for (index in c("modularity", "modularity_weighted")) {
  key <- paste(index, "uniform_1000x1000", sep = "/")
  cat(sprintf("%-16s %-18s %12s %12.3f %9s\n", index, "uniform_1000x1000", "-", 1e3 * ours[[key]], "-"))
}
cat(sprintf("least ratio: %.0fx\n", worst))
# The default columns through the measure list beside the row as summarize
# made it before the list (bench/indices.cpp): at most 1.5 times as long.
for (name in names(webs)) {
  before <- ours[[paste("summary_row_measures", name, sep = "/")]]
  now <- ours[[paste("summary_row_measure_set", name, sep = "/")]]
  cat(sprintf("default summary row %-18s %9.4f ms before, %9.4f ms now: %.2fx\n", name, 1e3 * before, 1e3 * now,
              now / before))
}
