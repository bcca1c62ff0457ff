# The tests hold the package to the command-line program: same draws, same
# networks, same measures. VANDREL_BINARY names the built program; the
# project's test suite sets it (and VANDREL_REQUIRE_CLI, so that a missing
# program fails there instead of skipping).
vandrel_binary <- function() {
  bin <- Sys.getenv("VANDREL_BINARY")
  if (!nzchar(bin) || !file.exists(bin)) {
    if (nzchar(Sys.getenv("VANDREL_REQUIRE_CLI"))) {
      stop("VANDREL_BINARY must name the built vandrel program, got \"", bin, "\"")
    }
    skip("set VANDREL_BINARY to the built vandrel program to compare with it")
  }
  bin
}

# Runs the program and returns its standard output as lines; fails the
# test on a non-zero exit.
cli <- function(...) {
  args <- unlist(lapply(list(...), function(a) {
    if (is.numeric(a)) format(a, scientific = FALSE, trim = TRUE) else as.character(a)
  }))
  out <- suppressWarnings(system2(vandrel_binary(), shQuote(args), stdout = TRUE, stderr = TRUE))
  status <- attr(out, "status")
  if (!is.null(status) && status != 0) {
    stop("vandrel ", paste(args, collapse = " "), " failed (", status, "):\n", paste(out, collapse = "\n"))
  }
  out
}

# The program's reals as the doubles they denote (R's own reader may be one
# unit off in the last place).
exact <- function(text) vandrel:::cpp_parse_reals(text)

# Reads `vandrel summarize` or a summary CSV exactly: every column as text,
# then reals through the exact reader.
read_exact_csv <- function(lines) {
  t <- utils::read.csv(text = lines, colClasses = "character", check.names = FALSE)
  for (name in names(t)) {
    if (!(name %in% c("file", "measure", "null_model"))) t[[name]] <- exact(t[[name]])
  }
  t
}

# One run of the program into a fresh folder; returns the folder.
cli_run <- function(P, A, L, seed, n, libc = "gnu") {
  dir <- tempfile("run")
  cli("-P", P, "-A", A, "-L", L, "--seed", seed, "-n", n, "--libc", libc, "-o", dir, "-q")
  dir
}

matrix_file <- function(dir, r) file.path(dir, paste0("matrix[", r, "].txt"))

file_bytes <- function(path) readBin(path, "raw", file.size(path))
