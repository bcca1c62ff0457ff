# Argument checks shared by the package's functions. Their messages use the
# words of the command-line program, so that a user meets one vocabulary.

vandrel_stop <- function(message, call = sys.call(-1L)) {
  stop(structure(class = c("vandrel_error", "error", "condition"),
                 list(message = message, call = call)))
}

shown <- function(x) {
  if (is.character(x) && length(x) == 1L) return(paste0("\"", x, "\""))
  text <- paste(format(utils::head(x, 3L)), collapse = ", ")
  if (length(x) != 1L) text <- paste0(class(x)[1L], " of length ", length(x), ": ", text)
  text
}

# A single whole number from lo to hi, returned as a double (exact up to
# 2^53, which covers every count, size and calendar second here).
whole_number <- function(x, name, lo, hi, what = "a whole number", call = sys.call(-1L)) {
  ok <- is.numeric(x) && length(x) == 1L && !is.na(x) && is.finite(x) && x == floor(x)
  if (!ok || x < lo || x > hi) {
    range <- if (is.finite(hi)) paste0(" from ", format(lo, scientific = FALSE), " to ",
                                       format(hi, scientific = FALSE)) else ""
    vandrel_stop(paste0(name, " must be ", what, range, ", got ", shown(x)), call)
  }
  as.double(x)
}

int_max <- 2147483647

check_flavour <- function(libc, call = sys.call(-1L)) {
  if (!is.character(libc) || length(libc) != 1L || !(libc %in% c("gnu", "windows"))) {
    vandrel_stop(paste0("libc: expected gnu or windows, got ", shown(libc)), call)
  }
  libc
}

# NULL: one job per hardware thread.
check_jobs <- function(jobs, call = sys.call(-1L)) {
  if (is.null(jobs)) return(0)
  whole_number(jobs, "jobs", 1, 1024, call = call)
}

# NULL: the clock decides (a run that cannot be repeated).
check_seed <- function(seed, call = sys.call(-1L)) {
  if (is.null(seed)) return(NULL)
  whole_number(seed, "seed", -2^53, 2^53, "a whole number (a calendar second)", call)
}
