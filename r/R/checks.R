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

# The seed of grow(), of any size the program takes (-2^63 to 2^63 - 1). A
# double holds whole numbers exactly only up to 2^53, so a larger seed is
# given as a string of decimal digits ("1234567890123456789") or as a
# bit64::integer64. The networks depend on T mod 2^32 alone: x starts from
# the low 32 bits of T, and replicate r's C library seed is the low 32
# bits of T * r. A seed beyond 2^53 is therefore run as that remainder,
# and the webs' "clock" attribute is set back to T as it was given.
# Returns list(run = the seed for the engine or NULL, clock = NULL or the
# attribute to set).
run_seed <- function(seed, call = sys.call(-1L)) {
  if (is.null(seed)) return(list(run = NULL, clock = NULL))
  given <- seed
  if (inherits(seed, "integer64")) {
    if (!requireNamespace("bit64", quietly = TRUE)) {
      vandrel_stop("seed is a bit64 integer64, but the bit64 package is not installed to read it", call)
    }
    seed <- as.character(seed)
  } else if (is.numeric(seed)) {
    if (length(seed) == 1L && !is.na(seed) && is.finite(seed) && abs(seed) > 2^53) {
      vandrel_stop(paste0("seed must be a whole number (a calendar second) from -9007199254740992 to ",
                          "9007199254740992 as a number, got ", format(seed, digits = 17),
                          "; a larger seed loses its last digits as a double: give it as a string ",
                          "(\"1234567890123456789\") or a bit64::integer64"), call)
    }
    return(list(run = check_seed(seed, call), clock = NULL))
  }
  ok <- is.character(seed) && length(seed) == 1L && !is.na(seed) && grepl("^-?[0-9]+$", seed)
  digits <- if (ok) sub("^0+(?=[0-9])", "", sub("^-", "", seed), perl = TRUE) else ""
  negative <- ok && startsWith(seed, "-")
  limit <- if (negative) "9223372036854775808" else "9223372036854775807"
  if (ok) ok <- nchar(digits) < 19L || (nchar(digits) == 19L && digits <= limit)
  if (!ok) {
    vandrel_stop(paste0("seed must be a whole number (a calendar second) from -9223372036854775808 to ",
                        "9223372036854775807, as a number, a string of digits or a bit64::integer64; got ",
                        shown(given)), call)
  }
  # Up to 2^53 the number itself is exact (and compared as text, since
  # the double of "9007199254740993" is 2^53).
  if (nchar(digits) < 16L || (nchar(digits) == 16L && digits <= "9007199254740992")) {
    return(list(run = as.numeric(seed), clock = NULL))
  }
  low <- 0
  for (d in as.integer(strsplit(digits, "")[[1L]])) low <- (low * 10 + d) %% 2^32
  if (negative) low <- (2^32 - low) %% 2^32
  list(run = low, clock = given)
}
