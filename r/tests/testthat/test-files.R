test_that("a matrix is written as the program writes its files", {
  web <- matrix(c(1L, 0L, 2L,
                  0L, 1L, 1L), nrow = 3)
  path <- tempfile()
  expect_identical(write_network(web, path), 5)
  expect_identical(readLines(path), c("P  A", "1   4", "2   5", "3   4", "3   4", "3   5"))
  expect_identical(file_bytes(path)[file.size(path)], as.raw(10))
  # Nothing but the file: the temporary name is gone.
  expect_identical(list.files(dirname(path), all.files = TRUE, pattern = basename(path)), basename(path))
})

test_that("reading a file and writing it again gives its bytes, in both flavours", {
  for (libc in c("gnu", "windows")) {
    dir <- cli_run(60, 25, 400, seed = 1766361600, n = 3, libc = libc)
    for (r in 1:3) {
      file <- matrix_file(dir, r)
      for (sparse in c(FALSE, TRUE)) {
        web <- read_network(file, 60, 25, sparse = sparse)
        expect_equal(dim(web), c(60, 25))
        expect_identical(dimnames(web), list(as.character(1:60), as.character(61:85)))
        copy <- tempfile()
        write_network(web, copy)
        expect_identical(file_bytes(copy), file_bytes(file))
      }
    }
  }
})

test_that("a matrix changed after reading is written in the order of its columns", {
  dir <- cli_run(40, 15, 200, seed = 7, n = 1)
  web <- read_network(matrix_file(dir, 1), 40, 15)
  web[1, ] <- 0L
  web[1, 3] <- 2L
  path <- tempfile()
  write_network(web, path)
  back <- read_network(path, 40, 15)
  expect_identical(unclass(back)[, ], unclass(web)[, ])
  expect_identical(readLines(path)[2:3], c("1   43", "1   43"))
})

test_that("the file's counts become the matrix's cells, repeated links included", {
  path <- tempfile()
  writeLines(c("P  A", "1   4", "1   4", "2   5"), path)
  web <- read_network(path, 3)
  expect_identical(dim(web), c(3L, 2L))
  expect_identical(web[, ], matrix(c(2L, 0L, 0L, 0L, 1L, 0L), 3, dimnames = list(c("1", "2", "3"), c("4", "5"))))
  sparse <- read_network(path, 3, A = 4, sparse = TRUE)
  expect_s4_class(sparse, "dgCMatrix")
  expect_identical(as.matrix(sparse)[, 1:2], unclass(web)[, ] + 0)
  expect_identical(dim(sparse), c(3L, 4L))
})

test_that("bad files and paths are errors with the program's words", {
  path <- tempfile()
  writeLines(c("P  A", "1   4", "x   5"), path)
  expect_error(read_network(path, 3), paste0(basename(path), ":3:"))
  expect_error(read_network(tempfile(), 3), "cannot open the file")
  expect_error(read_network(path, -1), "P must be a whole number from 0 to 2147483647, got -1")
  expect_error(write_network(matrix(1L, 1, 1), file.path(tempfile(), "no", "such.txt")), "cannot write")
  expect_error(write_network("a", tempfile()), "web must be an incidence matrix")
  expect_error(write_network(matrix(-1L, 1, 1), tempfile()), "row 1, column 1 holds -1")
  expect_error(write_network(matrix(NA, 1, 1), tempfile()), "holds NA")
})

test_that("dense networks behave as plain integer matrices, before and after their cells are filled", {
  dir <- cli_run(50, 20, 300, seed = 4, n = 1)
  file <- matrix_file(dir, 1)
  web <- read_network(file, 50, 20)
  # The same cells as a matrix built by hand from the file's lines.
  lines <- utils::read.table(file, header = TRUE)
  plain <- matrix(0L, 50, 20, dimnames = list(as.character(1:50), as.character(51:70)))
  for (k in seq_len(nrow(lines))) {
    plain[lines$P[k], lines$A[k] - 50] <- plain[lines$P[k], lines$A[k] - 50] + 1L
  }
  # Single cells first (counted from the links), then the whole block.
  expect_identical(web[lines$P[1], lines$A[1] - 50], plain[lines$P[1], lines$A[1] - 50])
  expect_gt(plain[lines$P[1], lines$A[1] - 50], 0L)
  expect_identical(web[cbind(lines$P, lines$A - 50)], plain[cbind(lines$P, lines$A - 50)])
  expect_identical(typeof(web), "integer")
  expect_true(is.matrix(web))
  expect_identical(web[, ], plain)
  expect_identical(sum(web), nrow(lines))
  # A copy that is changed leaves the original alone.
  copy <- web
  copy[1, ] <- 0L
  expect_identical(web[, ], plain)
  expect_identical(sum(copy), nrow(lines) - sum(plain[1, ]))
  expect_identical(measures(copy)[["links"]], as.double(sum(copy)))
  # Saved and loaded, it is a plain matrix with the same cells.
  path <- tempfile(fileext = ".rds")
  saveRDS(web, path)
  expect_identical(readRDS(path)[, ], plain)
  # Writing it still gives the file's bytes, also after its cells were read.
  again <- tempfile()
  write_network(web, again)
  expect_identical(file_bytes(again), file_bytes(file))
})

# The one reader, in R: every form the command line reads, plain, gzip or
# zstd, through the same library call, and the same refusals.
web_forms <- list(
  "edge list" = list(text = c("P  A", "1   4", "1   4", "1   5", "2   4", "2   6", "3   6"),
                     args = list(P = 3, A = 4), named = FALSE, labels = FALSE),
  "vandrel's matrix" = list(text = c(",4,5,6,7", "1,2,1,0,0", "2,1,0,1,0", "3,0,0,1,0"),
                            args = list(), named = FALSE, labels = FALSE),
  "R write.csv matrix" = list(text = NULL, args = list(), named = TRUE, labels = TRUE),
  "label pairs" = list(text = c("Apis,clover", "Apis,clover", "Apis,daisy", "Bombus,clover", "Bombus,thistle",
                                "Osmia,thistle"),
                       args = list(), named = FALSE, labels = TRUE)
)

# Three bees on four plants, Apis on clover twice, as R writes it.
counted_web <- matrix(c(2L, 1L, 0L, 1L, 0L, 0L, 0L, 1L, 1L, 0L, 0L, 0L), 3,
                      dimnames = list(c("Apis", "Bombus", "Osmia"), c("clover", "daisy", "thistle", "heather")))

coded_file <- function(lines, coding) {
  path <- tempfile()
  if (is.null(lines)) utils::write.csv(counted_web, path) else writeLines(lines, path)
  if (coding == "gz") {
    bytes <- readBin(path, "raw", file.size(path))
    con <- gzfile(paste0(path, ".gz"), "wb")
    writeBin(bytes, con)
    close(con)
    return(paste0(path, ".gz"))
  }
  if (coding == "zst") {
    zstd <- Sys.which("zstd")
    if (!nzchar(zstd)) stop("the zstd program is needed to write the test's zstd files")
    system2(zstd, c("-q", "-f", shQuote(path)))
    return(paste0(path, ".zst"))
  }
  path
}

test_that("read_network takes every form, plain, gzip and zstd, as summarize does", {
  for (form in names(web_forms)) {
    f <- web_forms[[form]]
    for (coding in c("none", "gz", "zst")) {
      path <- coded_file(f$text, coding)
      for (counts in c(FALSE, TRUE)) {
        web <- do.call(read_network, c(list(path), f$args, list(counts = counts)))
        cells <- unclass(web)[, ]
        once <- f$named && !counts
        expect_identical(unname(cells[, 1:3]), unname(if (once) pmin(counted_web, 1L) else counted_web)[, 1:3],
                         info = paste(form, coding, counts))
        expect_identical(!is.null(dimnames(web)) && identical(rownames(web)[1], "Apis"), f$labels,
                         info = paste(form, coding))
        args <- c("summarize", if (counts) "--counts",
                  unlist(lapply(names(f$args), function(n) c(paste0("-", n), f$args[[n]]))), path)
        row <- read_exact_csv(do.call(cli, as.list(args)))
        expect_identical(measures(web)[["links"]], row$links, info = paste(form, coding, counts))
        expect_identical(measures(web)[["nodf"]], row$nodf, info = paste(form, coding, counts))
      }
    }
  }
})

test_that("a csv table reads as a list of webs, one per replicate", {
  dir <- tempfile()
  cli("-P", 30, "-A", 20, "-L", 150, "--seed", 4, "-n", 3, "-q", "--format", "csv", "--compress", "zst", "-o", dir)
  webs <- read_network(file.path(dir, "links.csv.zst"), 30, 20, sparse = TRUE)
  expect_identical(names(webs), c("1", "2", "3"))
  rows <- read_exact_csv(cli("summarize", "-P", 30, "-A", 20, file.path(dir, "links.csv.zst")))
  expect_identical(unname(vapply(webs, function(w) measures(w)[["links"]], 0)), rows$links)
})

test_that("NaN, infinity and bad counts are refused in the command line's words", {
  cases <- list(list(c(",a,b", "p,1,NaN"), FALSE), list(c(",a,b", "p,inf,0"), FALSE),
                list(c(",a,b", "p,1,-2"), TRUE), list(c(",3,4", "1,nan,0", "2,0,0"), FALSE))
  for (case in cases) {
    path <- coded_file(case[[1]], "zst")
    message <- tryCatch(read_network(path, counts = case[[2]]), error = function(e) conditionMessage(e))
    out <- suppressWarnings(system2(vandrel_binary(), shQuote(c("summarize", if (case[[2]]) "--counts", path)),
                                    stdout = TRUE, stderr = TRUE))
    expect_identical(attr(out, "status"), 2L)
    expect_identical(out[length(out)], paste0("vandrel: ", message))
  }
})

test_that("a guessed header is said, and the options are checked", {
  path <- tempfile(fileext = ".csv")
  writeLines(c("bee,plant", "Apis,clover", "Bombus,clover"), path)
  expect_message(web <- read_network(path), "was taken for a header naming the columns.*header = FALSE")
  expect_identical(dim(web), c(2L, 1L))
  expect_identical(dim(read_network(path, header = FALSE)), c(3L, 2L))
  expect_error(read_network(path, format = "grid"), "format must be one of")
  expect_error(read_network(path, counts = NA), "counts must be TRUE or FALSE")
})

test_that("a network beyond the memory is an error before anything is taken", {
  path <- tempfile(fileext = ".csv")
  writeLines(c(",3,4", "1,2147483647,0", "2,0,0"), path)
  script <- tempfile(fileext = ".R")
  writeLines(c("library(vandrel)", sprintf("r <- tryCatch(read_network('%s'), error = function(e) conditionMessage(e))", path),
               "cat(r)"), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  out <- system2("/bin/sh", c("-c", shQuote(paste("ulimit -v 3000000 &&", shQuote(rscript), shQuote(script)))),
                 stdout = TRUE, stderr = TRUE, env = paste0("R_LIBS=", paste(.libPaths(), collapse = ":")))
  expect_match(paste(out, collapse = "\n"),
               "not enough memory for its network \\(cell '2147483647' of customer 1, supplier 3 asks for that many links\\)")
})
