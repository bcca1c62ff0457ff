# `vandrel compare --null-model M -n 999` against vegan's
# oecosimu(m, nestednodf, method = M, nsimul = 999), side by side in this one
# run, for M = r00, r0, c0, curveball and r2dtable. vandrel's time is the
# whole command: starting the process, reading the CSV, drawing and
# measuring every replicate (all of compare's measures, NODF among them)
# and printing the table; the best of three runs. Webs: 100 x 50 with 1000
# links and 1000 x 1000 with 20 000 links, degrees skewed (each end drawn
# with a weight 1 / rank); r2dtable takes them with counts
# (3000 and 60 000 in all) and `--counts`. Both sides run with their own
# defaults (for curveball: vegan no burn-in and one trade per replicate,
# vandrel its burn-in of 100 P trades and thinning of 5 P), and curveball
# once more with vandrel's burn-in and thinning given to oecosimu too.
# vandrel runs with its default jobs and with -j 1.
#
#   Rscript bench/compare_null_models_vegan.R VANDREL [R_REPLICATES_LARGE (default 3)]
#
# One nestednodf of a 1000 x 1000 web takes seconds, so there oecosimu runs
# R_REPLICATES_LARGE replicates and its time is scaled to 999 per replicate:
# oecosimu measures the observed web and each replicate once, nestednodf
# is nearly all of its time and costs the same for every replicate, so the
# time of r + 1 measurements is scaled by 1000 / (r + 1). vandrel runs all
# 999. R_REPLICATES_LARGE = 0 leaves the large size out.

suppressPackageStartupMessages(library(vegan))

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 1) stop("usage: Rscript compare_null_models_vegan.R VANDREL [R_REPLICATES_LARGE]")
vandrel <- normalizePath(args[1])
large_r <- if (length(args) >= 2) as.integer(args[2]) else 3L
replicates <- 999L
work <- tempfile("compare_null_models")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)

# The timer and the webs, shared with the other null-model benchmark.
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
source(file.path(dirname(script), "null_model_webs.R"))

# The best of three runs: a call takes tens of milliseconds, where another
# job on a shared machine can double one run's time.
compare_time <- function(file, model, extra) {
  arguments <- c("compare", "--null-model", model, "-n", replicates, "--seed", 1, "-q", extra, file)
  min(sapply(1:3, function(k) elapsed({
    status <- system2(vandrel, arguments, stdout = FALSE, stderr = "")
    if (status != 0) stop("vandrel failed: ", paste(arguments, collapse = " "))
  })))
}

one_size <- function(P, A, links, visits, r_count) {
  web <- skewed_files(work, P, A, links, visits)
  binary_csv <- web$files$binary
  counts_csv <- web$files$counts
  P2 <- max(P, 2)
  # label, method, oecosimu's burnin and thin (NULL: its defaults)
  cases <- list(list("r00", "r00", NULL, NULL), list("r0", "r0", NULL, NULL), list("c0", "c0", NULL, NULL),
                list("curveball", "curveball", NULL, NULL),
                list("curveball, vegan at vandrel's burn-in and thinning", "curveball", 100 * P2, 5 * P2),
                list("r2dtable", "r2dtable", NULL, NULL))
  rows <- data.frame()
  for (case in cases) {
    method <- case[[2]]
    counts <- method == "r2dtable"
    m <- if (counts) web$counts else web$binary
    chain <- if (is.null(case[[3]])) list() else list(burnin = case[[3]], thin = case[[4]])
    t_r <- elapsed(do.call(oecosimu, c(list(m, nestednodf, method, nsimul = r_count, statistic = "statistic"),
                                       chain)))
    t_r <- t_r * (replicates + 1) / (r_count + 1)
    file <- if (counts) counts_csv else binary_csv
    extra <- if (counts) "--counts" else character()
    t_default <- compare_time(file, method, extra)
    t_one <- compare_time(file, method, c(extra, "-j", 1))
    rows <- rbind(rows, data.frame(web = sprintf("%d x %d, %d links", P, A, links), model = case[[1]],
                                   r_count = r_count, vegan_s = t_r, one_s = t_one, default_s = t_default))
  }
  rows
}

results <- both_sizes(one_size, replicates, large_r)
cat(sprintf("vegan %s, %s; 999 replicates, NODF measured on each\n", packageVersion("vegan"), R.version.string))
cat("| web | null model | vegan oecosimu | vandrel compare -j 1 | vandrel compare | ratio -j 1 | ratio |\n")
cat("|---|---|---|---|---|---|---|\n")
for (k in seq_len(nrow(results))) {
  x <- results[k, ]
  cat(sprintf("| %s | %s | %.2f s%s | %.3f s | %.3f s | %.0fx | %.0fx |\n", x$web, x$model, x$vegan_s,
              if (x$r_count < replicates) sprintf(" (%d measured, scaled)", x$r_count) else "",
              x$one_s, x$default_s, x$vegan_s / x$one_s, x$vegan_s / x$default_s))
}
