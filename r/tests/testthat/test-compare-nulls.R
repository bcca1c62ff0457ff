# compare() with the standard null models, against `vandrel compare
# --null-model` on vegan's sipoo and dune (written as write.csv writes them,
# which the program reads as a matrix with names).

vegan_web <- function(name) {
  skip_if_not_installed("vegan")
  env <- new.env()
  utils::data(list = name, package = "vegan", envir = env)
  path <- tempfile(name, fileext = ".csv")
  utils::write.csv(env[[name]], path)
  list(path = path, matrix = as.matrix(env[[name]]))
}

statistics <- c("observed", "replicates", "null_mean", "null_sd", "z", "at_or_above", "at_or_below", "p_two_sided",
                "q2.5", "q50", "q97.5")

expect_same_table <- function(got, want, label) {
  expect_identical(names(got), names(want), label = label)
  for (column in names(want)) {
    expect_identical(as.data.frame(got)[[column]], want[[column]], label = paste(label, column))
  }
}

# Options of compare() as the command line's.
cli_options <- function(o) {
  c(if (!is.null(o$null_model)) c("--null-model", paste(o$null_model, collapse = ",")),
    if (!is.null(o$burn_in)) c("--burn-in", o$burn_in), if (!is.null(o$thin)) c("--thin", o$thin),
    if (!is.null(o$alternative)) c("--alternative", o$alternative), if (!is.null(o$L)) c("-L", o$L),
    if (isTRUE(o$counts)) "--counts")
}

# Webs, null models and options: every null on a real web, one-sided tests,
# curveball's trades given, r2dtable on counts, assembly beside the others.
cases <- list(
  list(label = "sipoo, every binary null", web = "sipoo",
       options = list(null_model = c("assembly", "r00", "r0", "c0", "curveball"))),
  list(label = "sipoo, curveball's trades, greater", web = "sipoo",
       options = list(null_model = "curveball", burn_in = 40, thin = 3, alternative = "greater")),
  list(label = "dune as counts, every null, less", web = "dune",
       options = list(null_model = c("assembly", "r00", "r0", "c0", "curveball", "r2dtable"), counts = TRUE,
                      alternative = "less")),
  list(label = "dune 0/1, a comma list, assembly's L", web = "dune",
       options = list(null_model = "c0,assembly", L = 150)),
  list(label = "sipoo, assembly alone, one-sided", web = "sipoo",
       options = list(null_model = "assembly", alternative = "less"))
)

test_that("the tables and null values of every null model are those of vandrel compare", {
  for (case in cases) {
    web <- vegan_web(case$web)
    null_csv <- tempfile(fileext = ".csv")
    want <- read_exact_csv(cli("compare", web$path, "-n", 60, "--seed", 5, "-q", "--null", null_csv,
                               cli_options(case$options)))
    got <- do.call(compare, c(list(web$path, replicates = 60, seed = 5, jobs = 3), case$options))
    expect_s3_class(got, "vandrel_compare")
    expect_same_table(got, want, case$label)
    expect_identical(names(got), c("null_model", "measure", statistics, "p"))
    # The matrix in memory gives the table of its file.
    from_matrix <- do.call(compare, c(list(web$matrix, replicates = 60, seed = 5), case$options))
    expect_same_table(from_matrix, want, paste(case$label, "matrix"))
    # The null values, model by model (with the assembly null alone,
    # --null is the plain run's summary, without a null_model column).
    null <- read_exact_csv(readLines(null_csv))
    mine <- attr(got, "null")
    expect_identical(nrow(mine), nrow(null))
    expect_identical(mine$null_model, if (is.null(null$null_model)) rep("assembly", 60) else null$null_model)
    expect_identical(mine$replicate, as.integer(null$replicate))
    for (measure in unique(got$measure)) expect_identical(mine[[measure]], null[[measure]],
                                                         label = paste(case$label, measure))
  }
})

test_that("print shows the null models, seed and command, and the command gives the same table", {
  web <- vegan_web("sipoo")
  got <- compare(web$path, replicates = 40, seed = 8, null_model = c("curveball", "assembly", "r0"),
                 alternative = "greater")
  old <- options(width = 150)
  on.exit(options(old))
  out <- capture.output(print(got))
  expect_identical(out[1:3], c(
    "vandrel compare: a web of 18 customers x 50 suppliers, 40 replicates of each null model, seed 8",
    "null models: curveball (burn-in 1800, thin 90 trades), assembly (vandrel -P 18 -A 50 -L 201 --seed 8 -n 40), r0",
    "alternative: greater"))
  expect_identical(out[4], paste("command:", attr(got, "command")))
  # A block per model, a line per measure, the values of the table.
  expect_identical(grep("^null model ", out, value = TRUE),
                   c("null model curveball:", "null model assembly:", "null model r0:"))
  block <- out[(which(out == "null model r0:") + 1):length(out)]
  expect_identical(strsplit(trimws(block[1]), " +")[[1]],
                   c("measure", "observed", "null_mean", "null_sd", "z", "p", "q2.5", "q97.5"))
  nodf <- strsplit(trimws(grep("^ *nodf ", block, value = TRUE)), " +")[[1]]
  row <- got[got$null_model == "r0" & got$measure == "nodf", ]
  expect_equal(as.numeric(nodf[c(2, 5, 6)]), c(row$observed, row$z, row$p), tolerance = 1e-3)
  # The command, run, gives this table.
  words <- scan(text = attr(got, "command"), what = "", quiet = TRUE)
  expect_identical(words[1:3], c("vandrel", "compare", web$path))
  expect_same_table(got, read_exact_csv(cli(words[-1], "-q")), "the printed command")
  # A selection is a plain data frame.
  expect_identical(class(got[got$measure == "nodf", c("null_model", "z")]), "data.frame")
  expect_identical(class(as.data.frame(got)), "data.frame")
})

test_that("summary says per measure and null whether the observed is higher, lower or held fixed", {
  web <- vegan_web("sipoo")
  got <- compare(web$path, replicates = 99, seed = 3, null_model = c("assembly", "r00", "c0", "curveball"))
  s <- summary(got, measures = c("connectance", "nodf", "max_supplier_degree"), level = 0.05)
  expect_s3_class(s, "summary.vandrel_compare")
  for (m in attr(got, "null_models")) {
    rows <- got[got$null_model == m, ]
    rows <- rows[match(rownames(s$z), rows$measure), ]
    expect_identical(unname(s$z[, m]), rows$z)
    expect_identical(unname(s$p[, m]), rows$p)
    expected <- ifelse(!is.na(rows$null_sd) & rows$null_sd == 0 & rows$observed == rows$null_mean, "fixed",
                       ifelse(rows$p <= 0.05 & rows$observed > rows$null_mean, "higher",
                              ifelse(rows$p <= 0.05 & rows$observed < rows$null_mean, "lower", "")))
    expect_identical(unname(s$verdict[, m]), expected, label = m)
  }
  # r00 keeps the links, c0 also every supplier's degree; r00 finds sipoo nested.
  expect_identical(s$verdict["connectance", c("r00", "c0", "curveball")], c(r00 = "fixed", c0 = "fixed",
                                                                            curveball = "fixed"))
  expect_identical(s$verdict["max_supplier_degree", c("r00", "c0")], c(r00 = "higher", c0 = "fixed"))
  expect_identical(s$verdict["nodf", "r00"], "higher")
  out <- capture.output(print(s))
  expect_match(out[grep("^nodf ", out)[1]], "^nodf +57\\.22 .*[0-9] \\+")
  expect_error(summary(got, measures = "nestedness"), "measures: unknown \"nestedness\"; the table has links",
               class = "vandrel_error")
})

# The graphics calls a plot made, by name (C_abline, C_rect, ...), with
# their arguments.
drawn <- function(draw) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  grDevices::dev.control("enable")
  value <- draw()
  ops <- grDevices::recordPlot()[[1]]
  list(value = value, calls = lapply(ops, function(op) {
    list(name = if (is.list(op[[2]][[1]])) op[[2]][[1]]$name else "", args = op[[2]][-1])
  }))
}

test_that("plot draws a histogram per measure and null with the observed value marked", {
  web <- vegan_web("dune")
  got <- compare(web$matrix, replicates = 50, seed = 4, null_model = c("r0", "curveball", "assembly"))
  d <- drawn(function() plot(got, measures = c("nodf", "links"), null_models = c("curveball", "r0")))
  panels <- d$value
  expect_identical(names(panels), c("curveball/nodf", "r0/nodf", "curveball/links", "r0/links"))
  null <- attr(got, "null")
  for (p in panels) {
    values <- null[null$null_model == p$null_model, p$measure]
    expect_identical(sum(p$histogram$counts), length(values))
    if (length(unique(values)) == 1L) {  # held fixed (links under r0 and curveball): one bar around it
      expect_identical(p$histogram$counts, length(values))
      expect_lt(p$histogram$breaks[1], values[1])
      expect_gt(p$histogram$breaks[2], values[1])
    } else {
      expect_identical(p$histogram$counts, graphics::hist(values, plot = FALSE)$counts)
    }
    expect_identical(p$observed, got$observed[got$null_model == p$null_model & got$measure == p$measure])
  }
  # Four histograms, each with a red line at its observed value, and a
  # title naming its measure and null model.
  names <- vapply(d$calls, `[[`, "", "name")
  expect_identical(sum(names == "C_rect"), 4L)
  lines <- d$calls[names == "C_abline"]
  expect_identical(vapply(lines, function(l) l$args[[4]], 0), unname(vapply(panels, `[[`, 0, "observed")))
  expect_identical(unique(vapply(lines, function(l) l$args[[6]], "")), "red")
  titles <- unlist(lapply(d$calls[names == "C_title"], function(l) l$args[[1]]))
  expect_identical(titles[titles %in% c("nodf, curveball", "links, r0")], c("nodf, curveball", "links, r0"))
  # Every measure of the one-null table, over pages of rows measures.
  plain <- compare(web$matrix, replicates = 20, seed = 4)
  d <- drawn(function() plot(plain, rows = 5, ask = FALSE))
  expect_identical(names(d$value), paste0("assembly/", plain$measure))
  expect_error(plot(got, null_models = "r00"), "null_models: \"r00\" is not among this comparison's, r0, curveball",
               class = "vandrel_error")
})

test_that("refusals have the command line's words, with R's argument names", {
  web <- vegan_web("sipoo")
  refusals <- list(
    list(options = list(null_model = "r01"), cli = c("--null-model", "r01")),
    list(options = list(null_model = c("r00", "c0", "r00")), cli = c("--null-model", "r00,c0,r00")),
    list(options = list(null_model = c("r00", "r00")), cli = c("--null-model", "r00", "--null-model", "r00")),
    list(options = list(null_model = "r00", burn_in = 10), cli = c("--null-model", "r00", "--burn-in", 10)),
    list(options = list(thin = 10), cli = c("--thin", 10)),
    list(options = list(null_model = "c0", L = 50), cli = c("--null-model", "c0", "-L", 50)),
    list(options = list(alternative = "two_sided"), cli = c("--alternative", "two_sided")),
    list(options = list(null_model = "r2dtable"), cli = c("--null-model", "r2dtable")))
  names <- c("--null-model" = "null_model", "--burn-in" = "burn_in", "--thin" = "thin", "-L " = "L ",
             "--alternative" = "alternative")
  for (r in refusals) {
    out <- strsplit(tryCatch(cli("compare", web$path, "-n", 5, "--seed", 1, "-q", r$cli), error = conditionMessage),
                    "\n")[[1]]
    words <- sub("^vandrel: ", "", out[length(out)])
    for (option in names(names)) words <- gsub(option, names[[option]], words, fixed = TRUE)
    expect_error(do.call(compare, c(list(web$path, replicates = 5, seed = 1), r$options)), words, fixed = TRUE,
                 class = "vandrel_error")
    # A matrix is named "web" where the command line names its file.
    expect_error(do.call(compare, c(list(web$matrix, replicates = 5, seed = 1), r$options)),
                 sub(web$path, "web", words, fixed = TRUE), fixed = TRUE, class = "vandrel_error")
  }
})

# The observed network: a replicate of the program itself.
observed_file <- function(P, A, L, seed) matrix_file(cli_run(P, A, L, seed = seed, n = 1), 1)

test_that("a path is read as vandrel compare reads it", {
  file <- observed_file(30, 20, 120, seed = 4)
  want <- read_exact_csv(cli("compare", file, "-P", 30, "-n", 25, "--seed", 3, "-q", "--null-model", "r0,assembly"))
  expect_same_table(compare(file, replicates = 25, seed = 3, P = 30, null_model = c("r0", "assembly")), want,
                    "edge list")
  expect_same_table(compare(file, replicates = 25, seed = 3, P = 30),
                    compare(read_network(file, 30), replicates = 25, seed = 3), "file and network")
  missing <- file.path(tempdir(), "nope.csv")
  words <- sub("^vandrel: ", "", tryCatch(cli("compare", missing, "-n", 5), error = function(e) {
    out <- strsplit(conditionMessage(e), "\n")[[1]]
    out[length(out)]
  }))
  expect_match(words, "nope.csv: cannot open the file", fixed = TRUE)
  expect_error(compare(missing, replicates = 5, seed = 1), words, fixed = TRUE, class = "vandrel_error")
  expect_error(compare(matrix(1L, 2, 2), replicates = 5, P = 3), "P, A, format and header are for a file path",
               class = "vandrel_error")
})
