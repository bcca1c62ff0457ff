# Incidence matrices as the C++ side reads them: a base matrix as it is,
# any Matrix object as a dgCMatrix.
as_web <- function(web, call = sys.call(-1L)) {
  if (is(web, "dgCMatrix")) return(web)
  if (is(web, "Matrix")) {
    return(as(as(as(web, "CsparseMatrix"), "generalMatrix"), "dMatrix"))
  }
  if (is.data.frame(web)) web <- as.matrix(web)
  if (!is.matrix(web) || !(is.numeric(web) || is.logical(web))) {
    vandrel_stop(paste0("web must be an incidence matrix of link counts (a numeric or logical ",
                        "matrix, or a Matrix object), customers in rows and suppliers in columns; got ",
                        class(web)[1L]), call)
  }
  web
}

# Runs a C++ entry point, turning its exceptions into errors of the caller.
cpp <- function(expr, call = sys.call(-1L)) {
  tryCatch(expr, error = function(e) {
    if (inherits(e, "vandrel_error")) stop(e)
    message <- conditionMessage(e)
    if (identical(message, "std::bad_alloc")) message <- "not enough memory for this (std::bad_alloc)"
    vandrel_stop(message, call)
  })
}

#' @export
read_network <- function(path, P, A = NULL, sparse = FALSE) {
  if (!is.character(path) || length(path) != 1L || is.na(path)) {
    vandrel_stop(paste0("path must be one file name, got ", shown(path)))
  }
  P <- whole_number(P, "P", 0, int_max)
  if (!is.null(A)) A <- whole_number(A, "A", 0, int_max)
  cpp(cpp_read_network(path.expand(path), P, A, isTRUE(sparse)))
}

#' @export
write_network <- function(web, path) {
  if (!is.character(path) || length(path) != 1L || is.na(path)) {
    vandrel_stop(paste0("path must be one file name, got ", shown(path)))
  }
  links <- cpp(cpp_write_network(as_web(web), path.expand(path)))
  invisible(links)
}
