list_all <- paste0("sizes,links,degrees,nodf,temperature,checkerboards,discrepancy,spectral_radius,",
                   "modularity,wnodf,h2prime,dprime,wmodularity")

# The program's message for a refused command, without "vandrel: ".
cli_refusal <- function(...) {
  out <- suppressWarnings(system2(vandrel_binary(), shQuote(c(...)), stdout = TRUE, stderr = TRUE))
  expect_identical(attr(out, "status"), 2L)
  sub("^vandrel: ", "", paste(out, collapse = "\n"))
}

test_that("measures= gives the columns of summarize --measures, bit for bit", {
  dir <- cli_run(60, 35, 400, seed = 9, n = 2)
  files <- matrix_file(dir, 1:2)
  want <- read_exact_csv(cli("summarize", "-P", 60, "-A", 35, "--measures", list_all, files))
  for (r in 1:2) {
    web <- read_network(files[r], 60, 35)
    got <- measures(web, list_all)
    expect_named(got, setdiff(names(want), "file"))
    expect_identical(got, unlist(want[r, names(got)]))
    expect_identical(measures(web, strsplit(list_all, ",")[[1]]), got)
    expect_identical(measures(web, "default"), measures(web))
  }
})

test_that("the cells of a matrix are the counts the weighted measures read", {
  web <- matrix(c(3, 1, 1, 1,
                  1, 2, 0, 0,
                  1, 0, 0, 0,
                  0, 0, 1, 0), nrow = 4, dimnames = list(paste0("c", 1:4), paste0("s", 1:4)))
  path <- tempfile(fileext = ".csv")
  utils::write.csv(web, path)
  want <- read_exact_csv(cli("summarize", "--counts", "--measures", "wnodf,h2prime,dprime,wmodularity", path))
  got <- measures(web, "wnodf,h2prime,dprime,wmodularity")
  expect_identical(got, unlist(want[1, names(got)]))
  # The same links with every count 1 are another weighted web.
  expect_false(identical(measures(web > 0, "wnodf"), got["wnodf"]))
})

test_that("unknown names are refused in the program's words", {
  web <- matrix(c(1, 1, 0, 1), 2)
  path <- tempfile(fileext = ".csv")
  utils::write.csv(web, path)
  for (wrong in c("nodf,nestedness", "nodf,,temperature")) {
    expect_error(measures(web, wrong), sub("^--", "", cli_refusal("summarize", "--measures", wrong, path)),
                 fixed = TRUE, class = "vandrel_error")
  }
  expect_error(measures(web, c("nodf", "nestedness")), "\"nestedness\" is not a measure; the measures are default",
               fixed = TRUE)
  expect_error(measures(web, 5), "measures must be a comma list or a character vector of names, got 5",
               fixed = TRUE)
  expect_error(measures(web, NA_character_), "measures must be a comma list", fixed = TRUE)
})
