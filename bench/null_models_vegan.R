# The null models' speed beside vegan's, measured side by side in this one
# run: oecosimu(m, nestednodf, method, nsimul = 999) against vandrel's
# null_models_nodf driver drawing the same number of replicates of the same
# web and measuring NODF on each (its time includes starting the process,
# reading the CSV and printing the values). Webs: 100 x 50 with 1000 links
# and 1000 x 1000 with 20 000, degrees heavy-tailed; r2dtable takes them
# with counts (3 and 60 000 in all). Curveball runs with vandrel's default
# burn-in and thinning on both sides, and again with oecosimu's defaults
# (no burn-in, one trade per replicate) on both sides.
#
#   Rscript bench/null_models_vegan.R NULL_MODELS_NODF [R_REPLICATES_LARGE (default 3)]
#
# One nestednodf of a 1000 x 1000 web takes seconds, so there vegan runs
# R_REPLICATES_LARGE replicates and its time is scaled to 999 (its cost per
# replicate does not depend on which replicate it is, and drawing the
# replicates is a negligible part of it); vandrel runs all 999.

suppressPackageStartupMessages(library(vegan))

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 1) stop("usage: Rscript null_models_vegan.R NULL_MODELS_NODF [R_REPLICATES_LARGE]")
driver <- normalizePath(args[1])
large_r <- if (length(args) >= 2) as.integer(args[2]) else 3L
replicates <- 999L
work <- tempfile("null_models_speed")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)

# The timer and the webs, shared with the other null-model benchmark.
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
source(file.path(dirname(script), "null_model_webs.R"))

vandrel_time <- function(file, model, extra = character()) {
  elapsed({
    status <- system2(driver, c(file, model, replicates, 1, extra), stdout = FALSE, stderr = "")
    if (status != 0) stop("null_models_nodf failed: ", model)
  })
}

one_size <- function(P, A, links, visits, r_count) {
  web <- skewed_files(work, P, A, links, visits)
  binary_csv <- web$files$binary
  counts_csv <- web$files$counts
  rows <- data.frame()
  P2 <- max(P, 2)
  cases <- list(list("r00", "r00", 0, 1, character()), list("r0", "r0", 0, 1, character()),
                list("c0", "c0", 0, 1, character()),
                list("curveball", "curveball", 100 * P2, 5 * P2, character()),
                list("curveball (burn-in 0, thin 1)", "curveball", 0, 1, c("0", "1")),
                list("r2dtable", "r2dtable", 0, 1, character()))
  for (case in cases) {
    label <- case[[1]]
    method <- case[[2]]
    m <- if (method == "r2dtable") web$counts else web$binary
    t_r <- elapsed(oecosimu(m, nestednodf, method, nsimul = r_count, burnin = case[[3]], thin = case[[4]],
                            statistic = "statistic"))
    # oecosimu measures the observed web too: r_count + 1 calls of
    # nestednodf, which is nearly all its time, for 1000 in the full run.
    t_r <- t_r * (replicates + 1) / (r_count + 1)
    t_v <- vandrel_time(if (method == "r2dtable") counts_csv else binary_csv, method, case[[5]])
    rows <- rbind(rows, data.frame(web = sprintf("%d x %d, %d links", P, A, links), model = label,
                                   r_count = r_count, vegan_s = t_r, vandrel_s = t_v, ratio = t_r / t_v))
  }
  rows
}

results <- both_sizes(one_size, replicates, large_r)
cat(sprintf("vegan %s, %s; 999 replicates, NODF measured on each\n", packageVersion("vegan"), R.version.string))
cat("| web | null model | vegan oecosimu | vandrel | ratio |\n|---|---|---|---|---|\n")
for (k in seq_len(nrow(results))) {
  x <- results[k, ]
  cat(sprintf("| %s | %s | %.2f s%s | %.3f s | %.0fx |\n", x$web, x$model, x$vegan_s,
              if (x$r_count < replicates) sprintf(" (%d measured)", x$r_count) else "", x$vandrel_s, x$ratio))
}
