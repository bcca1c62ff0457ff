#' @export
measures <- function(web) {
  cpp(cpp_measures(as_web(web)))
}
