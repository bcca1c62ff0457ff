#' @export
compare <- function(web, replicates = 999, seed = NULL, libc = "gnu", jobs = NULL, L = NULL, counts = FALSE) {
  web <- as_web(web)
  replicates <- whole_number(replicates, "replicates", 1, 1e9, "a count")
  seed <- check_seed(seed)
  libc <- check_flavour(libc)
  jobs <- check_jobs(jobs)
  if (!is.null(L)) L <- whole_number(L, "L", -int_max - 1, int_max)
  if (!is.logical(counts) || length(counts) != 1L || is.na(counts)) {
    vandrel_stop(paste0("counts must be TRUE or FALSE, got ", shown(counts)))
  }
  # Without a seed the library reads the clock once and pins it, so that
  # the seed reported with the table repeats these very replicates.
  result <- cpp(cpp_compare(web, replicates, seed, libc, jobs, L, counts))
  table <- as.data.frame(result$table, check.names = FALSE, stringsAsFactors = FALSE)
  null <- as.data.frame(result$null, check.names = FALSE)
  rownames(null) <- NULL
  structure(table, null = null, P = result$sizes[[1]], A = result$sizes[[2]], L = result$sizes[[3]],
            seed = result$seed, libc = libc)
}
