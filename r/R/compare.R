#' @export
compare <- function(web, replicates = 999, seed = NULL, libc = "gnu", jobs = NULL) {
  vandrel_stop("compare is not available yet")
}
