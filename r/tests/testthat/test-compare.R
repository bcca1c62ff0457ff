# The observed network: a replicate of the program itself, so that the
# same file feeds both sides.
observed_file <- function(P, A, L, seed) {
  dir <- cli_run(P, A, L, seed = seed, n = 1)
  matrix_file(dir, 1)
}

test_that("compare gives the table and the null values of vandrel compare, bit for bit", {
  for (libc in c("gnu", "windows")) {
    file <- observed_file(60, 30, 300, seed = 9)
    null_csv <- tempfile(fileext = ".csv")
    want <- read_exact_csv(cli("compare", "-P", 60, "-A", 30, "-n", 40, "--seed", 3, "--libc", libc,
                               "-j", 2, "--null", null_csv, file))
    got <- compare(read_network(file, 60, 30), replicates = 40, seed = 3, libc = libc, jobs = 3)
    expect_identical(names(got), names(want))
    expect_identical(got$measure, want$measure)
    for (column in setdiff(names(got), "measure")) {
      expect_identical(got[[column]], want[[column]], label = paste(libc, column))
    }
    null <- read_exact_csv(readLines(null_csv))
    for (measure in names(attr(got, "null"))) {
      expect_identical(attr(got, "null")[[measure]], null[[measure]], label = paste(libc, measure))
    }
    expect_identical(c(attr(got, "P"), attr(got, "A"), attr(got, "L")), c(60L, 30L, 296L))
  }
})

test_that("the null replicates are those of the plain run with the same seed", {
  web <- matrix(0L, 12, 8)
  web[cbind(c(1, 1, 2, 3, 5, 8, 12), c(1, 2, 2, 3, 5, 8, 1))] <- 1L
  t <- compare(web, replicates = 5, seed = 77, jobs = 1)
  runs <- grow(12, 8, 7, replicates = 5, seed = 77, jobs = 1)
  expect_identical(attr(t, "null")$nodf, unname(vapply(runs, function(w) measures(w)[["nodf"]], 0)))
  expect_identical(t$observed[t$measure == "distinct_pairs"], 7)
  expect_identical(attr(t, "seed"), 77)
  # L given: the null grows that many links.
  more <- compare(web, replicates = 3, seed = 77, jobs = 1, L = 30)
  expect_identical(attr(more, "L"), 30L)
  expect_gt(more$null_mean[more$measure == "links"], 20)
})

test_that("bad input is an error with the program's words", {
  expect_error(compare(matrix(1L, 3, 0), replicates = 2, seed = 1), "population A is empty",
               class = "vandrel_error")
  expect_error(compare(matrix(1L, 2, 2), replicates = 0, seed = 1), "replicates must be a count",
               class = "vandrel_error")
  expect_error(compare(matrix(c(1, NA), 1), seed = 1), "holds NA", class = "vandrel_error")
  expect_error(compare(list(1, 2)), "web must be an incidence matrix", class = "vandrel_error")
})

# Visits of five bees to four plants: counts, some above 1.
visits <- matrix(c(3, 0, 1, 0, 5, 0, 2, 0, 0, 1, 1, 0, 0, 2, 0, 0, 1, 4, 0, 0), 5, 4,
                 dimnames = list(paste0("bee", 1:5), paste0("plant", 1:4)))

test_that("a matrix of counts gives the table of vandrel compare, with and without counts", {
  path <- tempfile(fileext = ".csv")
  utils::write.csv(visits, path)
  whole <- visits
  storage.mode(whole) <- "integer"
  forms <- list(double = visits, integer = whole, sparse = Matrix::Matrix(visits, sparse = TRUE),
                logical = visits > 0)
  links <- c()
  for (counts in c(FALSE, TRUE)) {
    want <- read_exact_csv(cli("compare", path, "--seed", 7, "-n", 50, "-q", if (counts) "--counts"))
    for (name in names(forms)) {
      if (counts && name == "logical") next
      got <- compare(forms[[name]], replicates = 50, seed = 7, counts = counts)
      expect_identical(names(got), names(want))
      expect_identical(got$measure, want$measure)
      for (column in setdiff(names(got), "measure")) {
        expect_identical(got[[column]], want[[column]], label = paste(name, counts, column))
      }
      expect_identical(attr(got, "L"), 9L)
    }
    links <- c(links, want$observed[want$measure == "links"])
  }
  expect_identical(links, c(9, 20))
})

test_that("NA, NaN and infinity are refused with the command line's words", {
  for (bad in list(NA, NaN, Inf)) {
    m <- visits
    m[2, 3] <- bad
    words <- if (is.infinite(bad)) "holds inf, which is no number of links" else
      "holds NA or NaN, which is no number of links"
    for (counts in c(FALSE, TRUE)) {
      for (form in list(m, Matrix::Matrix(m, sparse = TRUE))) {
        expect_error(compare(form, replicates = 5, seed = 1, counts = counts),
                     paste0("web: row 2, column 3 (counted from 1) ", words), fixed = TRUE,
                     class = "vandrel_error")
      }
    }
  }
  m <- visits
  m[2, 3] <- NaN
  path <- tempfile(fileext = ".csv")
  utils::write.csv(m, path, na = "NaN")
  expect_error(cli("compare", path, "--seed", 1, "-n", 5),
               "cell 'NaN' (row 'bee2', column 'plant3') holds NA or NaN, which is no number of links", fixed = TRUE)
  expect_error(compare(visits / 2, replicates = 5, seed = 1, counts = TRUE),
               "web: row 1, column 1 (counted from 1) holds 1.5, which is no whole number of links", fixed = TRUE)
})

test_that("a huge sparse matrix is refused before its network is allocated", {
  # One link in a 2e9 x 1e8 matrix: its network alone would be 16 GB of
  # row offsets. Under a 4 GB address-space limit the refusal must come
  # before any of it is allocated.
  script <- tempfile(fileext = ".R")
  writeLines(c(
    "suppressMessages(library(Matrix))",
    "m <- methods::new('dgCMatrix', i = 0L, p = c(0L, rep(1L, 1e8)), x = 1, Dim = c(2000000000L, 100000000L))",
    "cat(tryCatch({ vandrel::compare(m, replicates = 9, seed = 1); 'no error' },",
    "             error = function(e) conditionMessage(e)))"), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  out <- system2("/bin/sh", c("-c", shQuote(paste("ulimit -v 4000000 && exec", shQuote(rscript), shQuote(script)))),
                 stdout = TRUE, stderr = TRUE)
  expect_match(paste(out, collapse = "\n"),
               "null replicates of this size (P = 2000000000, A = 100000000, L = 1) with the measures of 9 of them need about",
               fixed = TRUE)
})
