#' @export
grow <- function(P, A, L, replicates = 100, seed = NULL, libc = "gnu", first = 1, jobs = NULL,
                 sparse = FALSE) {
  vandrel_stop("grow is not available yet")
}
