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
  expect_error(compare("web.csv"), "web must be an incidence matrix", class = "vandrel_error")
})
