# Every sampler against `vandrel draw` with the same seed: the same values
# (as doubles, bit for bit) and, through the follow-up draws, the same
# number of 32-bit draws taken. Arguments given as vectors are used in turn,
# as the program's comma lists are; the lists are chosen to reach both
# methods of the Poisson (below and above a mean of 10) and of the binomial
# (inversion, and BTPE above a mean of 30).
cases <- list(
  list(kind = "int32", draw = function(g, n) g$int32(n)),
  list(kind = "open01", draw = function(g, n) g$open01(n)),
  list(kind = "rexp", draw = function(g, n) g$rexp(n)),
  list(kind = "rnor", draw = function(g, n) g$rnor(n)),
  list(kind = c("exponential", "2,0.5"), draw = function(g, n) g$exponential(n, c(2, 0.5))),
  list(kind = c("gamma", "0.5,3", "2"), draw = function(g, n) g$gamma(n, c(0.5, 3), 2)),
  # One shape and rate are drawn as a block (its powers taken together).
  list(kind = c("gamma", "0.05", "1.5"), draw = function(g, n) g$gamma(n, 0.05, 1.5)),
  list(kind = c("gamma", "4", "0.5"), draw = function(g, n) g$gamma(n, 4, 0.5)),
  # A NaN shape or rate takes the draws of a regular call and gives NaN.
  list(kind = c("gamma", "nan,0.4,2.5", "1,nan"), draw = function(g, n) g$gamma(n, c(NaN, 0.4, 2.5), c(1, NaN))),
  list(kind = c("poisson", "3,20,400"), draw = function(g, n) g$poisson(n, c(3, 20, 400))),
  list(kind = c("binomial", "0.3,0.7", "10,100"), draw = function(g, n) g$binomial(n, c(0.3, 0.7), c(10, 100))),
  list(kind = c("multinom", "100,7", "1", "2", "3"), draw = function(g, n) g$multinom(n, c(100, 7), c(1, 2, 3))),
  list(kind = "gnu", draw = function(g, n) g$gnu(n)),
  list(kind = "windows", draw = function(g, n) g$windows(n))
)

test_that("every sampler gives the draws of vandrel draw, and takes as many 32-bit draws", {
  n <- 1998  # a multiple of every list length, so a new call starts each list afresh
  for (case in cases) {
    for (seed in c(1, 4294967295)) {
      text <- cli("draw", "--seed", format(seed, scientific = FALSE), "--count", n, case$kind)
      g <- rng(seed)
      got <- case$draw(g, n)
      want <- if (is.matrix(got)) {
        do.call(rbind, lapply(strsplit(text, " "), as.numeric))
      } else {
        exact(text)
      }
      expect_identical(as.double(got), as.double(want), label = paste(case$kind, collapse = " "))
      # The generator goes on where the program's stream goes on.
      if (!(case$kind[1] %in% c("gnu", "windows"))) {
        after <- cli("draw", "--seed", format(seed, scientific = FALSE), "--count", n + 3,
                     case$kind)[n + 1:3]
        expect_identical(as.double(case$draw(g, 1)), as.double(if (is.matrix(got)) {
          as.numeric(strsplit(after[1], " ")[[1]])
        } else exact(after[1])))
      }
    }
  }
})

test_that("calls continue one stream, and the state restores it", {
  g <- rng(99)
  first <- c(g$int32(3), g$int32(2))
  expect_identical(first, rng(99)$int32(5))
  saved <- g$state()
  later <- g$rnor(4)
  g$set_state(saved)
  expect_identical(g$rnor(4), later)
  expect_length(g$rexp(0), 0)
  expect_type(g$poisson(3, 5), "integer")
  expect_equal(dim(g$multinom(4, 10, c(1, 1))), c(4, 2))
})

test_that("bad arguments are errors that name them", {
  expect_error(rng(-1), "seed must be a whole number from 0 to 4294967295, got -1")
  expect_error(rng(2^32), "seed must be a whole number")
  expect_error(rng("a"), "seed must be a whole number")
  g <- rng(1)
  expect_error(g$rexp(-1), "n must be a whole number, 0 or more")
  expect_error(g$rexp(1.5), "n must be a whole number")
  expect_error(g$exponential(2, "x"), "rate must be numbers")
  expect_error(g$exponential(2, numeric()), "rate must be numbers")
  expect_error(g$binomial(2, 0.5, 2.5), "size must be whole numbers")
  expect_error(g$multinom(2, -1, c(1, 2)), "size must be whole numbers from 0 to 4294967295")
  expect_error(g$set_state(c(1, 2, 3)), "set_state: expected four whole numbers")
  # A generator saved and loaded has lost its C++ side: an error, not a crash.
  path <- tempfile(fileext = ".rds")
  saveRDS(g, path)
  h <- readRDS(path)
  expect_error(h$rexp(1), "did not survive being saved and loaded")
})

test_that("arguments outside a sampler's domain give the documented results", {
  g <- rng(5)
  expect_true(is.nan(g$gamma(1, -1, 1)))
  expect_identical(g$poisson(2, c(-1, NaN)), c(0L, 0L))
  expect_identical(g$binomial(2, c(2, 0.5), c(10, 0)), c(10L, 0L))
})
