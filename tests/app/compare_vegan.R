# `vandrel compare` checked against R: vegan's nestednodf gives the observed
# NODF, N.rows and N.columns, and R's mean, sd, quantile (type 7) and the
# rank p-values of vegan's oecosimu, computed from compare's own --null file,
# give its table. Exits non-zero on any disagreement.
#
#   Rscript tests/app/compare_vegan.R VANDREL

suppressPackageStartupMessages(library(vegan))

args <- commandArgs(trailingOnly = TRUE)
vandrel <- normalizePath(args[1])
work <- tempfile("compare_check")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)
failures <- 0L
checks <- 0L

check <- function(ok, what) {
  checks <<- checks + 1L
  if (!isTRUE(ok)) {
    failures <<- failures + 1L
    cat("FAILED:", what, "\n")
  }
}

run <- function(...) {
  out <- system2(vandrel, c(...), stdout = TRUE, stderr = "")
  status <- attr(out, "status")
  if (!is.null(status) && status != 0) stop("vandrel failed: ", paste(c(...), collapse = " "))
  out
}

close_to <- function(a, b) isTRUE(all.equal(a, b, tolerance = 1e-12, check.attributes = FALSE))

# Observed networks: one typed in by hand, and replicates of several shapes,
# among them some with unlinked customers and suppliers.
networks <- list(hand = matrix(c(1, 1, 1, 1, 1,
                                 1, 1, 1, 0, 0,
                                 1, 1, 0, 0, 0,
                                 1, 0, 1, 0, 0,
                                 1, 0, 0, 0, 0,
                                 0, 1, 0, 0, 0), nrow = 6, byrow = TRUE))
for (shape in list(c(30, 20, 90), c(100, 50, 800), c(60, 200, 300), c(300, 300, 4000))) {
  dir <- file.path(work, paste(shape, collapse = "_"))
  run("-P", shape[1], "-A", shape[2], "-L", shape[3], "--seed", 99, "-n", 1, "-q", "-o", dir)
  links <- read.table(file.path(dir, "matrix[1].txt"), skip = 1)
  m <- matrix(0, shape[1], shape[2])
  m[cbind(links[[1]], links[[2]] - shape[1])] <- 1
  networks[[paste(shape, collapse = "x")]] <- m
}

for (name in names(networks)) {
  m <- networks[[name]]
  dimnames(m) <- list(paste0("c", seq_len(nrow(m))), paste0("s", seq_len(ncol(m))))
  file <- file.path(work, paste0(name, ".csv"))
  write.csv(m, file)
  null_file <- file.path(work, paste0(name, "_null.csv"))
  table <- read.csv(text = run("compare", "--seed", 5, "-n", 199, "-q", "--null", null_file, file))
  rownames(table) <- table$measure
  null <- read.csv(null_file)

  n <- nestednodf(m)$statistic
  check(close_to(table["nodf", "observed"], n[["NODF"]]), paste(name, "NODF"))
  check(close_to(table["nodf_rows", "observed"], n[["N.rows"]]), paste(name, "N.rows"))
  check(close_to(table["nodf_columns", "observed"], n[["N.columns"]]), paste(name, "N.columns"))
  check(close_to(table["connectance", "observed"], sum(m) / length(m)), paste(name, "connectance"))

  for (measure in rownames(table)) {
    x <- null[[measure]]
    obs <- table[measure, "observed"]
    row <- table[measure, ]
    what <- paste(name, measure)
    check(close_to(row$null_mean, mean(x)), paste(what, "mean"))
    check(close_to(row$null_sd, sd(x)), paste(what, "sd"))
    q <- quantile(x, c(0.025, 0.5, 0.975), names = FALSE)
    check(identical(c(row$q2.5, row$q50, row$q97.5), q), paste(what, "quantiles"))
    # oecosimu's counts, without its tolerance: vandrel compares exactly,
    # since the same network always gives the same double.
    above <- sum(x >= obs)
    below <- sum(x <= obs)
    check(close_to(row$at_or_above, (above + 1) / (length(x) + 1)), paste(what, "at_or_above"))
    check(close_to(row$at_or_below, (below + 1) / (length(x) + 1)), paste(what, "at_or_below"))
    check(close_to(row$p_two_sided, min(1, (2 * min(above, below) + 1) / (length(x) + 1))), paste(what, "p"))
    # z divides a difference that may be small beside the mean, so the
    # last-digit differences of R's long-double mean weigh more here.
    if (sd(x) > 0) {
      check(isTRUE(all.equal(row$z, (obs - mean(x)) / sd(x), tolerance = 1e-9)), paste(what, "z"))
    } else {
      check(is.na(row$z), paste(what, "z empty"))
    }
  }
}
cat(sprintf("compare_vegan: %d passed, %d failed\n", checks - failures, failures))
quit(status = if (failures == 0L) 0L else 1L)
