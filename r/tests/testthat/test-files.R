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
