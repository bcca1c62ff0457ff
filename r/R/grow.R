#' @export
grow <- function(P, A, L, replicates = 100, seed = NULL, libc = "gnu", first = 1, jobs = NULL,
                 sparse = FALSE) {
  P <- whole_number(P, "P", -int_max - 1, int_max)
  A <- whole_number(A, "A", -int_max - 1, int_max)
  L <- whole_number(L, "L", -int_max - 1, int_max)
  replicates <- whole_number(replicates, "replicates", 1, 1e9, "a count")
  first <- whole_number(first, "first", 1, replicates,
                        "the first replicate to keep, a whole number")
  seed <- run_seed(seed)
  libc <- check_flavour(libc)
  jobs <- check_jobs(jobs)
  if (!is.logical(sparse) || length(sparse) != 1L || is.na(sparse)) {
    vandrel_stop(paste0("sparse must be TRUE or FALSE, got ", shown(sparse)))
  }
  if (first > 1 && is.null(seed$run)) {
    vandrel_stop(paste0("a range of replicates that starts after 1 needs a seed: without a seed, ",
                        "the clock value of each earlier replicate is only known once it has run"))
  }
  webs <- cpp(cpp_grow(P, A, L, first, replicates, seed$run, libc, jobs, sparse))
  if (!is.null(seed$clock)) {
    for (k in seq_along(webs)) attr(webs[[k]], "clock") <- seed$clock
  }
  names(webs) <- as.character(seq.int(first, replicates))
  webs
}
