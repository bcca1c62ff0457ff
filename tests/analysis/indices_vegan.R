# The indices of vandrel's analysis library checked against R's vegan on
# vegan's own data (sipoo; dune, mite and BCI, binary and as counts; BCI
# transposed too) and on networks vandrel grows: nestedness temperature
# (nestedtemp), checkerboard units and C-score (nestedchecker), discrepancy
# (nesteddisc), NODF and weighted NODF (nestednodf), and the spectral
# radius against R's svd(). Every figure must agree to 1e-12 relative;
# prints the largest relative difference of each index and exits non-zero
# on any disagreement.
#
#   Rscript tests/analysis/indices_vegan.R INDICES_PRINT VANDREL
#
# Two of vegan's functions search at random, and the checks follow what is
# fixed in them:
#   - nestedtemp packs the matrix with ties broken at random (its
#     temperature differs from run to run), so vandrel's temperature is
#     checked on the arrangement vegan reports (its $comm), together with
#     the fill and the fill line's p; vandrel's own packing is shown beside
#     vegan's for information.
#   - nesteddisc tries at most 200 random orders of tied columns; vandrel
#     finds the least discrepancy exactly, so it must be at most vegan's
#     over several runs, and equal to it where vegan reports no ties left.

suppressPackageStartupMessages(library(vegan))

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2) stop("usage: Rscript indices_vegan.R INDICES_PRINT VANDREL")
printer <- normalizePath(args[1])
vandrel <- normalizePath(args[2])
work <- tempfile("indices_vegan")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)

tolerance <- 1e-12
worst <- list()
failures <- 0L
checks <- 0L

relative <- function(a, b) if (b == 0) abs(a - b) else abs(a - b) / abs(b)

check <- function(index, web, ours, theirs) {
  checks <<- checks + 1L
  e <- if (is.finite(ours) && is.finite(theirs)) relative(ours, theirs) else Inf
  worst[[index]] <<- max(c(worst[[index]], e))
  if (!(e <= tolerance)) {
    failures <<- failures + 1L
    cat(sprintf("FAILED: %s on %s: vandrel %.17g, R %.17g\n", index, web, ours, theirs))
  }
}

indices_of <- function(m) {
  file <- tempfile(tmpdir = work, fileext = ".csv")
  write.table(m, file, sep = ",", row.names = FALSE, col.names = FALSE)
  out <- system2(printer, file, stdout = TRUE)
  status <- attr(out, "status")
  if (!is.null(status) && status != 0) stop("indices_print failed on ", file)
  fields <- strsplit(out, " ", fixed = TRUE)
  setNames(suppressWarnings(as.numeric(vapply(fields, `[`, "", 2))), vapply(fields, `[`, "", 1))
}

grow <- function(P, A, L, seed) {
  dir <- file.path(work, sprintf("net_%d_%d_%d_%d", P, A, L, seed))
  status <- system2(vandrel, c("-P", P, "-A", A, "-L", L, "--seed", seed, "-n", 1, "-q", "-o", dir))
  if (status != 0) stop("vandrel failed")
  links <- read.table(file.path(dir, "matrix[1].txt"), skip = 1)
  m <- matrix(0, P, A)
  # Repeated links are counts.
  for (k in seq_len(nrow(links))) {
    i <- links[[1]][k]
    j <- links[[2]][k] - P
    m[i, j] <- m[i, j] + 1
  }
  m
}

data(sipoo, dune, mite, BCI)
webs <- list(sipoo = as.matrix(sipoo), dune = as.matrix(dune), mite = as.matrix(mite),
             BCI = as.matrix(BCI), BCI_transposed = t(as.matrix(BCI)))
for (shape in list(c(30, 20, 90, 7), c(100, 50, 800, 8), c(60, 200, 300, 9), c(200, 150, 2500, 10))) {
  webs[[paste0("vandrel_", paste(shape[1:3], collapse = "x"))]] <- grow(shape[1], shape[2], shape[3], shape[4])
}

cat(sprintf("%-22s %12s %12s %9s %9s\n", "web", "T vandrel", "T vegan", "disc", "vegan"))
for (name in names(webs)) {
  w <- webs[[name]]
  dimnames(w) <- NULL
  b <- (w > 0) + 0
  counts <- any(w > 1)
  ours <- indices_of(w)

  # Temperature on vegan's own arrangement.
  set.seed(1)
  nt <- nestedtemp(b)
  arranged <- indices_of(unname(nt$comm))
  check("temperature", name, arranged[["temperature_as_given"]], nt$statistic[["temperature"]])
  check("temperature fill", name, arranged[["fill"]], nt$fill)
  check("temperature p", name, arranged[["fill_line_p"]], nt$p)

  nc <- nestedchecker(b)
  check("checkerboards", name, ours[["checkerboards"]], nc$statistic[["checkerboards"]])
  check("C-score", name, ours[["c_score"]], nc$C.score)

  # Discrepancy: at most vegan's best over five runs; equal where vegan
  # reports no ties it could not settle.
  runs <- lapply(1:5, function(s) {
    set.seed(s)
    nesteddisc(b)
  })
  vegan_least <- min(vapply(runs, function(r) r$statistic[["discrepancy"]], 0))
  settled <- !any(vapply(runs, function(r) isTRUE(r$ties), TRUE))
  checks <- checks + 1L
  if (ours[["discrepancy"]] > vegan_least) {
    failures <- failures + 1L
    cat(sprintf("FAILED: discrepancy on %s: vandrel %g above vegan's %g\n", name, ours[["discrepancy"]], vegan_least))
  }
  if (settled) check("discrepancy (no ties left)", name, ours[["discrepancy"]], vegan_least)

  n <- nestednodf(b)$statistic
  check("NODF", name, ours[["nodf"]], n[["NODF"]])
  wn <- nestednodf(w, weighted = TRUE)$statistic
  check("WNODF", name, ours[["wnodf"]], wn[["NODF"]])
  check("WNODF rows", name, ours[["wnodf_rows"]], wn[["N.rows"]])
  check("WNODF columns", name, ours[["wnodf_columns"]], wn[["N.columns"]])

  check("spectral radius", name, ours[["spectral_radius"]], svd(b, 0, 0)$d[1])
  if (counts) check("spectral radius (weights)", name, ours[["spectral_radius_weighted"]], svd(w, 0, 0)$d[1])

  cat(sprintf("%-22s %12.6f %12.6f %9g %9g%s\n", name, ours[["temperature"]], nt$statistic, ours[["discrepancy"]],
              vegan_least, if (settled) "" else " (vegan: ties)"))
}

cat("\nlargest relative difference from R, per index:\n")
for (index in names(worst)) cat(sprintf("  %-28s %.2e\n", index, worst[[index]]))
cat(sprintf("indices_vegan: %d passed, %d failed\n", checks - failures, failures))
quit(status = if (failures == 0L) 0L else 1L)
