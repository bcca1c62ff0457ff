# The R package's performance, measured side by side in one R session and
# printed as ratios:
#
#   grow() of 100 replicates at (1000, 1000, 20000), dense and sparse,
#     against the run engine's in-memory time for the same plan: the
#     engine inside the package (the same compiled code, through the
#     engine's NetworkSink) and bench_r_engine built by CMake with the
#     project's release flags (-O3, where R compiles with -O2);
#   grow() with reading every cell of every matrix afterwards (sum()),
#     beside R's own sum() over as many plain integer matrices, and the
#     earlier way, cells filled when first read (fill = FALSE);
#   igraph's sample_bipartite(type = "gnm") with as_incidence_matrix for
#     the same sizes (a simpler, uniform model), with and without sum();
#   measures() against vegan::nestednodf on one such network.
#
#   cmake --build build/default --target bench_r_engine
#   R CMD INSTALL r && Rscript bench/r_bench.R [path/to/bench_r_engine]
#
# Times are medians of several runs, jobs = 1, then one per hardware
# thread; the very first grow() of the session, whose cells land on pages
# fresh from the kernel, is printed apart.
suppressPackageStartupMessages(library(vandrel))
args <- commandArgs(trailingOnly = TRUE)
engine_program <- if (length(args)) args[1] else "build/default/bench/bench_r_engine"

P <- 1000; A <- 1000; L <- 20000; n <- 100; seed <- 1766361600
runs <- 5
median_time <- function(f) {
  median(vapply(seq_len(runs), function(i) {
    invisible(gc())
    f()
  }, 0))
}
elapsed <- function(expr) system.time(expr, gcFirst = FALSE)[["elapsed"]]
read_all <- function(w) for (k in seq_along(w)) sum(w[[k]])

cmake_engine <- function(jobs) {
  if (!file.exists(engine_program)) return(NA_real_)
  out <- system2(engine_program, c(sprintf("--benchmark_filter=InMemory/%d/%d/%d/%d/%d/", P, A, L, n, jobs),
                                   "--benchmark_repetitions=5", "--benchmark_format=csv"),
                 stdout = TRUE, stderr = FALSE)
  rows <- utils::read.csv(text = out[grep("^name|_median\"", out)])
  rows$real_time[1] / 1000  # milliseconds to seconds
}

cores <- parallel::detectCores()
cat(sprintf("grow(%d, %d, %d, replicates = %d); %d hardware threads; load average %s\n", P, A, L, n, cores,
            paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")))
first <- elapsed(grow(P, A, L, n, seed = seed, jobs = 1))
cat(sprintf("the session's first grow(), jobs = 1, on fresh pages: %.4f s\n\n", first))

plain <- lapply(seq_len(n), function(k) matrix(0L, P, A))
floor_sum <- median_time(function() elapsed(read_all(plain)))
rm(plain)
has_igraph <- requireNamespace("igraph", quietly = TRUE)
igraph_calls <- 20
igraph_one <- function() {
  g <- igraph::sample_bipartite(P, A, type = "gnm", m = L)
  igraph::as_incidence_matrix(g)
}
if (has_igraph) {
  igraph_alone <- median_time(function() elapsed(for (k in seq_len(igraph_calls)) igraph_one())) * n / igraph_calls
  igraph_read <- median_time(function() elapsed(for (k in seq_len(igraph_calls)) sum(igraph_one()))) *
    n / igraph_calls
}

cat(sprintf("%-6s %-48s %10s %10s\n", "jobs", "what", "seconds", "/ engine"))
for (jobs in c(1, cores)) {
  engine <- median_time(function() vandrel:::cpp_engine_seconds(P, A, L, n, seed, jobs))
  program <- cmake_engine(if (jobs == 1) 1 else 0)
  dense <- median_time(function() elapsed(webs <<- grow(P, A, L, n, seed = seed, jobs = jobs)))
  dense_read <- median_time(function() elapsed(read_all(grow(P, A, L, n, seed = seed, jobs = jobs))))
  lazy_read <- median_time(function() {
    elapsed(read_all(vandrel:::cpp_grow(P, A, L, 1, n, seed, "gnu", jobs, FALSE, FALSE)))
  })
  sparse <- median_time(function() elapsed(grow(P, A, L, n, seed = seed, jobs = jobs, sparse = TRUE)))
  row <- function(what, t, base = engine) {
    cat(sprintf("%-6d %-48s %10.4f %10.2f\n", jobs, what, t, t / base))
  }
  row("engine in memory (in the package)", engine)
  if (!is.na(program)) row("engine in memory (bench_r_engine)", program)
  row("grow(), dense, cells filled", dense)
  row("grow(), dense, then sum() of every matrix", dense_read)
  row("  R's own sum() of as many integer matrices", floor_sum)
  row("grow(), cells filled when first read, then sum()", lazy_read)
  row("grow(), sparse = TRUE", sparse)
  if (has_igraph) {
    row("igraph sample_bipartite + as_incidence_matrix", igraph_alone)
    row("  the same, then sum() of every matrix", igraph_read)
    cat(sprintf("%-6d %-48s %10s %10.1f\n", jobs, "igraph / grow(), both with sum()", "",
                igraph_read / dense_read))
  }
}

web <- webs[[1]]
binary <- web > 0
mine <- median(vapply(1:20, function(i) elapsed(measures(web)), 0))
theirs <- median(vapply(1:2, function(i) elapsed(vegan::nestednodf(binary)), 0))
v <- vegan::nestednodf(binary)$statistic
m <- measures(web)
cat(sprintf("\nNODF of one (%d, %d, %d) network: measures() %.4f s, vegan::nestednodf %.2f s: %.0fx faster\n",
            P, A, L, mine, theirs, theirs / mine))
cat(sprintf("  NODF %.15g (vegan %.15g), N.rows %.15g (%.15g), N.columns %.15g (%.15g)\n",
            m[["nodf"]], v[["NODF"]], m[["nodf_rows"]], v[["N.rows"]], m[["nodf_columns"]], v[["N.columns"]]))
