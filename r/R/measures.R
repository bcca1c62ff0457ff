#' @export
measures <- function(web, measures = NULL) {
  web <- as_web(web)
  if (is.null(measures)) return(cpp(cpp_measures(web)))
  if (!is.character(measures) || anyNA(measures)) {
    vandrel_stop(paste0("measures must be a comma list or a character vector of names, got ", shown(measures)))
  }
  cpp(cpp_chosen_measures(web, paste(measures, collapse = ",")))
}
