test_that("measures are those of vandrel summarize, bit for bit", {
  dir <- cli_run(120, 60, 900, seed = 3, n = 4)
  files <- matrix_file(dir, 1:4)
  want <- read_exact_csv(cli("summarize", "-P", 120, "-A", 60, files))
  for (r in 1:4) {
    got <- measures(read_network(files[r], 120, 60))
    expect_named(got, setdiff(names(want), "file"))
    expect_identical(got, unlist(want[r, names(got)]))
  }
})

test_that("a small web typed in by hand", {
  # Rows 1 to 3, columns 4 to 6; customer 1 holds supplier 4 twice.
  web <- matrix(c(2, 1, 1,
                  1, 1, 0,
                  1, 0, 0), nrow = 3)
  m <- measures(web)
  expect_identical(m[["links"]], 7)
  expect_identical(m[["distinct_pairs"]], 6)
  expect_identical(m[["repeated_links"]], 1)
  expect_identical(m[["max_customer_degree"]], 4)
  expect_identical(m[["max_supplier_degree"]], 4)
  expect_identical(m[["connectance"]], 6 / 9)
  # Perfectly nested: every pair of rows and of columns with decreasing
  # fill overlaps fully.
  expect_identical(m[["nodf"]], 100)
  expect_true(is.na(m[["new_supplier_share"]]))
  # The same web as integers, logical and sparse (repeats lost in logical).
  expect_identical(measures(matrix(as.integer(web), 3)), m)
  expect_identical(measures(Matrix::Matrix(web, sparse = TRUE)), m)
  expect_identical(measures(web > 0)[["links"]], 6)
})

test_that("NODF equals vegan's nestednodf on replicates of several shapes", {
  skip_if_not_installed("vegan")
  for (size in list(c(40, 30, 200), c(100, 50, 800), c(200, 120, 3000))) {
    dir <- cli_run(size[1], size[2], size[3], seed = 11, n = 3)
    for (r in 1:3) {
      web <- read_network(matrix_file(dir, r), size[1], size[2])
      v <- vegan::nestednodf(web > 0)$statistic
      m <- measures(web)
      expect_equal(unname(m[c("nodf", "nodf_rows", "nodf_columns")]),
                   unname(v[c("NODF", "N.rows", "N.columns")]), tolerance = 1e-12)
    }
  }
})

test_that("undefined measures are NA, and bad cells are errors", {
  m <- measures(matrix(integer(), 0, 3))
  expect_true(is.na(m[["connectance"]]))
  expect_true(is.na(m[["mean_customer_degree"]]))
  expect_identical(m[["mean_supplier_degree"]], 0)
  expect_true(is.na(measures(matrix(0L, 1, 1))[["nodf"]]))
  expect_error(measures(matrix(c(1.5, 0), 1)), "row 1, column 1 holds 1.5")
  expect_error(measures(matrix(c(0, Inf), 1)), "row 1, column 2 holds inf")
  expect_error(measures(list(1)), "web must be an incidence matrix")
})

test_that("a web whose cells add up to more links than the memory holds is refused by name", {
  # 8e9 links from four cells: refused before anything is allocated, not a
  # bare std::bad_alloc.
  for (web in list(matrix(2e9, 2, 2), Matrix::Matrix(matrix(2e9, 2, 2), sparse = TRUE))) {
    expect_error(measures(web), "web: its cells add up to 8000000000 links, which take 29.8 GiB as an edge list; ",
                 class = "vandrel_error")
    expect_error(write_network(web, tempfile()), "its cells add up to 8000000000 links", class = "vandrel_error")
  }
})
