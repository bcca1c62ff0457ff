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

read_formats <- c("detect", "edge-list", "pairs", "matrix")

one_flag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    vandrel_stop(paste0(name, " must be TRUE or FALSE, got ", shown(x)), sys.call(-1L))
  }
  x
}

#' @export
read_network <- function(path, P = NULL, A = NULL, sparse = FALSE, counts = FALSE, format = "detect",
                         header = NULL) {
  if (!is.character(path) || length(path) != 1L || is.na(path)) {
    vandrel_stop(paste0("path must be one file name, got ", shown(path)))
  }
  if (!is.null(P)) P <- whole_number(P, "P", 0, int_max)
  if (!is.null(A)) A <- whole_number(A, "A", 0, int_max)
  counts <- one_flag(counts, "counts")
  if (!is.character(format) || length(format) != 1L || !(format %in% read_formats)) {
    vandrel_stop(paste0("format must be one of ", paste0("\"", read_formats, "\"", collapse = ", "), ", got ",
                        shown(format)))
  }
  if (!is.null(header)) header <- one_flag(header, "header")
  got <- cpp(cpp_read_network(path.expand(path), P, A, isTRUE(sparse), counts, format, header))
  if (nzchar(got$note)) message("vandrel: ", got$note)
  # One network, or one per replicate of a csv table.
  if (length(got$replicates) == 1L && got$replicates[[1L]] == 0L) return(got$webs[[1L]])
  webs <- got$webs
  names(webs) <- as.character(got$replicates)
  webs
}

#' @export
write_network <- function(web, path) {
  if (!is.character(path) || length(path) != 1L || is.na(path)) {
    vandrel_stop(paste0("path must be one file name, got ", shown(path)))
  }
  links <- cpp(cpp_write_network(as_web(web), path.expand(path)))
  invisible(links)
}
