seed <- 1766361600

test_that("grown networks are the program's files, in both flavours, dense and sparse, for any jobs", {
  for (libc in c("gnu", "windows")) {
    dir <- cli_run(80, 40, 500, seed = seed, n = 4, libc = libc)
    for (case in list(list(jobs = 1, sparse = FALSE), list(jobs = 3, sparse = TRUE))) {
      webs <- grow(80, 40, 500, replicates = 4, seed = seed, libc = libc, jobs = case$jobs,
                   sparse = case$sparse)
      expect_named(webs, as.character(1:4))
      for (r in 1:4) {
        path <- tempfile()
        write_network(webs[[r]], path)
        expect_identical(file_bytes(path), file_bytes(matrix_file(dir, r)),
                         label = paste(libc, "replicate", r, if (case$sparse) "sparse" else "dense"))
      }
    }
    # The cells themselves, not only the written order.
    dense <- grow(80, 40, 500, replicates = 2, seed = seed, libc = libc, jobs = 2)[[2]]
    expect_identical(unclass(dense)[, ], unclass(read_network(matrix_file(dir, 2), 80, 40))[, ])
  }
})

test_that("cells filled during the run are those filled when first read, also in reused memory", {
  # 60 x 40 cells are copied into R's own vectors, 300 x 200 (240 kB) are
  # laid out in the package's blocks, which R's collector hands back for
  # the next run (the second round): each must be zeroed before its cells.
  for (round in 1:2) {
    for (size in list(c(60, 40, 400), c(300, 200, 3000))) {
      for (jobs in c(1, 3)) {
        args <- list(size[1], size[2], size[3], 1, 3, seed, "gnu", jobs, FALSE)
        filled <- do.call(vandrel:::cpp_grow, c(args, TRUE))
        lazy <- do.call(vandrel:::cpp_grow, c(args, FALSE))
        for (r in 1:3) {
          label <- paste(size[1], "x", size[2], "jobs", jobs, "replicate", r)
          expect_identical(unclass(filled[[r]])[, ], unclass(lazy[[r]])[, ], label = label)
          expect_identical(measures(filled[[r]]), measures(lazy[[r]]), label = label)
          # The links in the order they were made, not by columns.
          a <- tempfile()
          b <- tempfile()
          write_network(filled[[r]], a)
          write_network(lazy[[r]], b)
          expect_identical(file_bytes(a), file_bytes(b), label = label)
        }
      }
      invisible(gc())
    }
  }
  # A cell written is read as written, in the copy and not in the original.
  web <- vandrel:::cpp_grow(300, 200, 3000, 1, 1, seed, "gnu", 1, FALSE, TRUE)[[1]]
  links <- measures(web)[["links"]]
  changed <- web
  changed[1, 1] <- changed[1, 1] + 2L
  expect_identical(measures(changed)[["links"]], links + 2)
  expect_identical(measures(web)[["links"]], links)
})

test_that("two runs in one session give the same networks, and a range is the tail of the run", {
  a <- grow(50, 30, 300, replicates = 6, seed = 42, jobs = 1)
  b <- grow(50, 30, 300, replicates = 6, seed = 42, jobs = 2)
  expect_identical(a, b)
  tail <- grow(50, 30, 300, replicates = 6, first = 4, seed = 42, jobs = 1)
  expect_named(tail, c("4", "5", "6"))
  expect_identical(tail, a[4:6])
})

test_that("the attributes are the run's record of each replicate", {
  dir <- tempfile()
  cli("-P", 100, "-A", 20, "-L", 1500, "--seed", seed, "-n", 3, "-o", dir, "-q",
      "--summary", file.path(dir, "summary.csv"))
  summary <- read_exact_csv(readLines(file.path(dir, "summary.csv")))
  webs <- grow(100, 20, 1500, replicates = 3, seed = seed, jobs = 1)
  for (r in 1:3) {
    w <- webs[[r]]
    expect_identical(attr(w, "replicate"), r)
    expect_identical(attr(w, "clock"), seed)
    expect_identical(attr(w, "libc_seed"), (seed * r) %% 2^32)
    expect_identical(as.double(attr(w, "capped")), summary$capped_customers[r])
    expect_identical(attr(w, "new_supplier_share"), summary$new_supplier_share[r])
    m <- measures(w)
    measured <- setdiff(names(m), c("new_supplier_share", "capped_customers"))
    expect_identical(m[measured], unlist(summary[r, measured]))
  }
  expect_gt(sum(summary$capped_customers), 0)  # the case is one where targets exceed A
})

test_that("without a seed the clock seeds the run and is recorded", {
  before <- floor(as.double(Sys.time()))
  w <- grow(20, 10, 60, replicates = 2, jobs = 1)
  clocks <- vapply(w, attr, 0, "clock")
  expect_true(all(clocks >= before & clocks <= floor(as.double(Sys.time()))))
  expect_identical(vapply(w, attr, 0, "libc_seed"), (clocks * 1:2) %% 2^32)
})

test_that("NODF equals vegan's nestednodf on grown replicates of several shapes", {
  skip_if_not_installed("vegan")
  for (size in list(c(40, 30, 200), c(100, 50, 800), c(300, 150, 4000))) {
    for (web in grow(size[1], size[2], size[3], replicates = 3, seed = 11, jobs = 2)) {
      v <- vegan::nestednodf(web > 0)$statistic
      m <- measures(web)
      expect_equal(unname(m[c("nodf", "nodf_rows", "nodf_columns")]),
                   unname(v[c("NODF", "N.rows", "N.columns")]), tolerance = 1e-12)
    }
  }
})

test_that("igraph takes a network as it is: P + A vertices with their types", {
  skip_if_not_installed("igraph")
  web <- grow(70, 30, 400, replicates = 1, seed = 8, jobs = 1)[[1]]
  g <- igraph::graph_from_incidence_matrix(web > 0)
  expect_identical(igraph::vcount(g), 100L)
  expect_identical(igraph::V(g)$type, rep(c(FALSE, TRUE), c(70, 30)))
  expect_identical(igraph::V(g)$name, as.character(1:100))
  expect_identical(igraph::ecount(g), as.numeric(sum(web > 0)))
  weighted <- igraph::graph_from_incidence_matrix(web, weighted = TRUE)
  expect_identical(sum(igraph::E(weighted)$weight), as.numeric(sum(web)))
  sparse <- grow(70, 30, 400, replicates = 1, seed = 8, jobs = 1, sparse = TRUE)[[1]]
  expect_identical(igraph::ecount(igraph::graph_from_incidence_matrix(sparse > 0)), igraph::ecount(g))
})

test_that("bad arguments are errors with the program's words", {
  cases <- list(
    list(quote(grow(-1, 5, 10)), "the size of population P must not be negative \\(got -1\\)"),
    list(quote(grow(5, -2, 10)), "the size of population A must not be negative \\(got -2\\)"),
    list(quote(grow(5, 5, -3)), "the total number of links L must not be negative \\(got -3\\)"),
    list(quote(grow(5, 0, 10)), "population A is empty \\(A = 0\\)"),
    list(quote(grow(2e9, 2e9, 10)), "P \\+ A may be at most 2147483647"),
    list(quote(grow(40000, 5, 10, libc = "windows")), "with --libc windows, P may be at most 32769"),
    list(quote(grow(5, 5, 10, libc = "bsd")), "libc: expected gnu or windows, got \"bsd\""),
    list(quote(grow(5, 5, 10, replicates = 0)), "replicates must be a count from 1 to 1000000000, got 0"),
    list(quote(grow(5, 5, 10, replicates = 3, first = 4, seed = 1)), "first must be .* from 1 to 3, got 4"),
    list(quote(grow(5, 5, 10, first = 2)), "a range of replicates that starts after 1 needs a seed"),
    list(quote(grow(5.5, 5, 10)), "P must be a whole number"),
    list(quote(grow("5", 5, 10)), "P must be a whole number"),
    list(quote(grow(5, 5, 10, seed = 1.5)), "seed must be a whole number"),
    list(quote(grow(5, 5, 10, jobs = 0)), "jobs must be a whole number from 1 to 1024, got 0"),
    list(quote(grow(5, 5, 10, sparse = NA)), "sparse must be TRUE or FALSE"),
    list(quote(grow(1e8, 1e8, 10, seed = 1)), "more cells than an R vector can hold; use sparse = TRUE")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "vandrel_error", label = deparse(case[[1]]))
  }
  # Customer 1 wanting more links than the Windows generator can pick among.
  # (Seed 9 is one where it does; the program refuses it the same way.)
  expect_error(grow(2, 5, 1000000, replicates = 1, seed = 9, libc = "windows", jobs = 1),
               "customer 1 of replicate 1 wants .* use libc = \"gnu\" for this size", class = "vandrel_error")
  expect_error(cli("-P", 2, "-A", 5, "-L", 1000000, "--seed", 9, "-n", 1, "--libc", "windows",
                   "-o", tempfile(), "-q"), "customer 1 of replicate 1 wants")
})

test_that("an interrupt stops a long run between replicates, and the session goes on", {
  # A run of many seconds, stopped after a fraction of one: R's time limit
  # is checked where an interrupt would be, at every committed replicate.
  for (jobs in c(1, 3)) {
    start <- Sys.time()
    outcome <- tryCatch({
      setTimeLimit(elapsed = 0.3, transient = TRUE)
      grow(2000, 2000, 100000, replicates = 2000, seed = 1, jobs = jobs, sparse = TRUE)
      "finished"
    }, interrupt = function(e) "interrupted", finally = setTimeLimit())
    expect_identical(outcome, "interrupted")
    expect_lt(as.double(Sys.time() - start, units = "secs"), 10)
  }
  expect_length(grow(10, 10, 30, replicates = 2, seed = 1, jobs = 2), 2)
})

test_that("a seed beyond 2^53 is taken as a string or an integer64, and runs as the program's --seed", {
  # Networks depend on T mod 2^32 only; the clock attribute keeps T as given.
  small <- grow(30, 20, 150, replicates = 2, seed = 3, jobs = 1)
  for (big in c("1234567890123456789", "-9223372036854775808", "9223372036854775807", "9007199254740993")) {
    dir <- tempfile()
    cli("-P", 30, "-A", 20, "-L", 150, "--seed", big, "-n", 2, "-o", dir, "-q", "--manifest", file.path(dir, "m.json"))
    webs <- grow(30, 20, 150, replicates = 2, seed = big, jobs = 1)
    manifest <- readLines(file.path(dir, "m.json"))
    for (r in 1:2) {
      path <- tempfile()
      write_network(webs[[r]], path)
      expect_identical(file_bytes(path), file_bytes(matrix_file(dir, r)), label = paste(big, r))
      expect_identical(attr(webs[[r]], "clock"), big)
      libc_seed <- as.double(sub(".*: ([0-9]+),?$", "\\1", grep("\"libc_seed\"", manifest, value = TRUE)[r]))
      expect_identical(attr(webs[[r]], "libc_seed"), libc_seed)
    }
  }
  # A string within 2^53 is the number itself: the same webs as seed = 3.
  expect_identical(grow(30, 20, 150, replicates = 2, seed = "3", jobs = 1), small)
  expect_identical(grow(30, 20, 150, replicates = 2, seed = "-0003", jobs = 1),
                   grow(30, 20, 150, replicates = 2, seed = -3, jobs = 1))
  # 2^62 + 3 is run as 3: the same cells, its own clock.
  wide <- grow(30, 20, 150, replicates = 2, seed = "4611686018427387907", jobs = 1)
  for (r in 1:2) {
    expect_identical(unclass(wide[[r]])[, ], unclass(small[[r]])[, ])
    expect_identical(attr(wide[[r]], "clock"), "4611686018427387907")
  }
  if (requireNamespace("bit64", quietly = TRUE)) {
    big <- bit64::as.integer64("1234567890123456789")
    as64 <- grow(30, 20, 150, replicates = 2, seed = big, jobs = 1)
    expect_identical(unclass(as64[[2]])[, ], unclass(grow(30, 20, 150, replicates = 2,
                                                             seed = "1234567890123456789", jobs = 1)[[2]])[, ])
    expect_identical(attr(as64[[1]], "clock"), big)
  }
})

test_that("seeds that are no whole number of 64 bits are refused, a large double with the way round it", {
  cases <- list(
    list(2^60, "from -9007199254740992 to 9007199254740992 as a number, got 1152921504606846976; .* as a string"),
    list(-1e300, "as a number, got -1.0000000000000001e\\+300"),
    list("9223372036854775808", "from -9223372036854775808 to 9223372036854775807, as a number, a string of digits"),
    list("-9223372036854775809", "a string of digits or a bit64::integer64; got \"-9223372036854775809\""),
    list("12a", "got \"12a\""),
    list("1e20", "got \"1e20\""),
    list(c("1", "2"), "got character of length 2"),
    list(NA_character_, "seed must be a whole number")
  )
  for (case in cases) {
    expect_error(grow(5, 5, 10, seed = case[[1]]), case[[2]], class = "vandrel_error", label = deparse(case[[1]]))
  }
})
