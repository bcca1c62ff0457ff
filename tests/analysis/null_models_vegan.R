# vandrel's null models against vegan's: on vegan's sipoo and dune (as 0/1
# webs), the null mean and standard deviation of NODF (vegan's nestednodf)
# under r00, r0, c0 and curveball agree with those of oecosimu over vegan's
# method of the same name, and under r2dtable on dune's counts, within
# Monte Carlo error. vandrel's values come from the null_models_nodf driver
# (many replicates: its own error is small beside vegan's); curveball runs
# with vandrel's default burn-in and thinning on both sides. Exits non-zero
# when a difference exceeds 4 standard errors.
#
#   Rscript tests/analysis/null_models_vegan.R NULL_MODELS_NODF [VEGAN_REPLICATES (default 1999)]

suppressPackageStartupMessages(library(vegan))

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 1) stop("usage: Rscript null_models_vegan.R NULL_MODELS_NODF [VEGAN_REPLICATES]")
driver <- normalizePath(args[1])
vegan_n <- if (length(args) >= 2) as.integer(args[2]) else 1999L
vandrel_n <- 99999L
work <- tempfile("null_models_vegan")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)
set.seed(20140919)

data(sipoo)
data(dune)
binary <- function(m) {
  m <- as.matrix(m)
  m[m > 0] <- 1
  m
}
webs <- list(sipoo = binary(sipoo), dune = binary(dune))
counts <- list(dune = as.matrix(dune))

# The Monte Carlo standard errors of the mean and of the standard deviation
# of correlated draws: each from the effective number of draws, n over the
# integrated autocorrelation time (the autocorrelations summed up to the
# first that is not positive); the sd's from the fourth moment,
# se(s) = s sqrt((kurtosis - 1) / (4 n_eff)).
errors <- function(x) {
  n <- length(x)
  a <- acf(x, lag.max = min(n - 1, 200), plot = FALSE)$acf[-1]
  stop_at <- which(a <= 0)[1]
  if (is.na(stop_at)) stop_at <- length(a) + 1
  tau <- 1 + 2 * sum(a[seq_len(stop_at - 1)])
  n_eff <- n / max(tau, 1)
  centred <- x - mean(x)
  kurtosis <- mean(centred^4) / mean(centred^2)^2
  c(mean = sd(x) / sqrt(n_eff), sd = sd(x) * sqrt((kurtosis - 1) / (4 * n_eff)), n_eff = n_eff)
}

run_driver <- function(file, model, seed, extra = character()) {
  out <- system2(driver, c(file, model, vandrel_n, seed, extra), stdout = TRUE, stderr = "")
  status <- attr(out, "status")
  if (!is.null(status) && status != 0) stop("null_models_nodf failed on ", file, " ", model)
  as.numeric(out)
}

vegan_nodf <- function(m, method, burnin = 0, thin = 1) {
  o <- oecosimu(m, nestednodf, method, nsimul = vegan_n, burnin = burnin, thin = thin, statistic = "statistic")
  o$oecosimu$simulated[which(names(o$statistic$statistic) == "NODF"), ]
}

results <- data.frame()
compare <- function(web, model, x_vegan, x_vandrel) {
  e_vegan <- errors(x_vegan)
  e_vandrel <- errors(x_vandrel)
  z_mean <- (mean(x_vandrel) - mean(x_vegan)) / sqrt(e_vegan[["mean"]]^2 + e_vandrel[["mean"]]^2)
  z_sd <- (sd(x_vandrel) - sd(x_vegan)) / sqrt(e_vegan[["sd"]]^2 + e_vandrel[["sd"]]^2)
  results <<- rbind(results, data.frame(web = web, model = model, vegan_mean = mean(x_vegan), vegan_sd = sd(x_vegan),
                                        vegan_n_eff = e_vegan[["n_eff"]], vandrel_mean = mean(x_vandrel),
                                        vandrel_sd = sd(x_vandrel), vandrel_n_eff = e_vandrel[["n_eff"]],
                                        z_mean = z_mean, z_sd = z_sd))
}

for (name in names(webs)) {
  m <- webs[[name]]
  file <- file.path(work, paste0(name, ".csv"))
  write.csv(m, file)
  for (model in c("r00", "r0", "c0")) compare(name, model, vegan_nodf(m, model), run_driver(file, model, 1))
  # vandrel's defaults: burn-in 100 P trades, thinning 5 P.
  P <- max(nrow(m), 2)
  compare(name, "curveball", vegan_nodf(m, "curveball", burnin = 100 * P, thin = 5 * P),
          run_driver(file, "curveball", 1))
}
for (name in names(counts)) {
  m <- counts[[name]]
  file <- file.path(work, paste0(name, "_counts.csv"))
  write.csv(m, file)
  compare(paste(name, "(counts)"), "r2dtable", vegan_nodf(m, "r2dtable"), run_driver(file, "r2dtable", 1))
}

cat(sprintf("vegan %s, %s; vegan %d replicates, vandrel %d\n", packageVersion("vegan"), R.version.string, vegan_n,
            vandrel_n))
cat("| web | null model | vegan mean (sd) | vandrel mean (sd) | z of the means | z of the sds |\n")
cat("|---|---|---|---|---|---|\n")
for (k in seq_len(nrow(results))) {
  x <- results[k, ]
  cat(sprintf("| %s | %s | %.3f (%.3f) | %.3f (%.3f) | %+.2f | %+.2f |\n", x$web, x$model, x$vegan_mean, x$vegan_sd,
              x$vandrel_mean, x$vandrel_sd, x$z_mean, x$z_sd))
}
bad <- abs(results$z_mean) > 4 | abs(results$z_sd) > 4
if (any(bad)) {
  cat("FAILED: vandrel's null NODF departs from vegan's beyond 4 standard errors for",
      paste(results$web[bad], results$model[bad], collapse = ", "), "\n")
  quit(status = 1)
}
cat(sprintf("null_models_vegan: %d comparisons agree\n", nrow(results)))
