null_model_names <- c("assembly", "r00", "r0", "c0", "curveball", "r2dtable")

#' @export
compare <- function(web, replicates = 999, seed = NULL, libc = "gnu", jobs = NULL, L = NULL, counts = FALSE,
                    null_model = "assembly", burn_in = NULL, thin = NULL, alternative = "two-sided",
                    P = NULL, A = NULL, format = "detect", header = NULL) {
  path <- is.character(web) && length(web) == 1L && !is.na(web)
  read <- NULL
  if (path) {
    if (!is.null(P)) P <- whole_number(P, "P", 0, int_max)
    if (!is.null(A)) A <- whole_number(A, "A", 0, int_max)
    if (!is.character(format) || length(format) != 1L || !(format %in% read_formats)) {
      vandrel_stop(paste0("format must be one of ", paste0("\"", read_formats, "\"", collapse = ", "), ", got ",
                          shown(format)))
    }
    if (!is.null(header)) header <- one_flag(header, "header")
    read <- list(format = format, header = header, P = P, A = A)
    given <- web
    web <- path.expand(web)
  } else {
    if (!is.null(P) || !is.null(A) || !identical(format, "detect") || !is.null(header)) {
      vandrel_stop("P, A, format and header are for a file path; a matrix has its own sizes")
    }
    web <- as_web(web)
  }
  replicates <- whole_number(replicates, "replicates", 1, 1e9, "a count")
  seed <- check_seed(seed)
  libc <- check_flavour(libc)
  jobs <- check_jobs(jobs)
  if (!is.null(L)) L <- whole_number(L, "L", -int_max - 1, int_max)
  counts <- one_flag(counts, "counts")
  if (!is.character(null_model) || length(null_model) == 0L || anyNA(null_model)) {
    vandrel_stop(paste0("null_model must name one or several of ", paste(null_model_names, collapse = ", "),
                        ", got ", shown(null_model)))
  }
  if (!is.character(alternative) || length(alternative) != 1L || is.na(alternative)) {
    vandrel_stop(paste0("alternative must be one of \"two-sided\", \"greater\", \"less\", got ", shown(alternative)))
  }
  if (!is.null(burn_in)) burn_in <- whole_number(burn_in, "burn_in", 0, 2^52, "0 or more trades")
  if (!is.null(thin)) thin <- whole_number(thin, "thin", 1, 2^32, "1 or more trades")
  # Without a seed the library reads the clock once and pins it, so that
  # the seed reported with the table repeats these very replicates.
  result <- cpp(cpp_compare(web, read, replicates, seed, libc, jobs, L, counts, null_model, burn_in, thin,
                            alternative))
  table <- as.data.frame(result$table, check.names = FALSE, stringsAsFactors = FALSE)
  models <- names(result$null)
  if (result$one_null_form) {
    null <- as.data.frame(result$null[[1L]], check.names = FALSE)
  } else {
    null <- do.call(rbind, lapply(models, function(m) {
      values <- as.data.frame(result$null[[m]], check.names = FALSE)
      cbind(data.frame(null_model = rep(m, nrow(values)), replicate = seq_len(nrow(values)),
                       stringsAsFactors = FALSE), values)
    }))
  }
  rownames(null) <- NULL
  chains <- lapply(result$chains, function(x) as.list(x))
  command <- compare_command(if (path) given else NULL, read, replicates, result$seed, libc, L, counts, models,
                             chains, result$alternative)
  structure(table, class = c("vandrel_compare", "data.frame"), null = null, P = result$sizes[[1]],
            A = result$sizes[[2]], L = result$sizes[[3]], seed = result$seed, libc = libc, null_models = models,
            alternative = result$alternative, chains = chains, command = command,
            grow_command = if ("assembly" %in% models) result$command else NULL)
}

# The `vandrel compare` line that gives the same table; WEB stands for a
# matrix saved as a file (utils::write.csv).
compare_command <- function(path, read, replicates, seed, libc, L, counts, models, chains, alternative) {
  words <- c("vandrel", "compare", if (is.null(path)) "WEB" else shQuote(path))
  if (!is.null(read)) {
    if (read$format != "detect") words <- c(words, "--format", read$format)
    if (!is.null(read$header)) words <- c(words, if (read$header) "--header" else "--no-header")
    if (!is.null(read$P)) words <- c(words, "-P", format(read$P, scientific = FALSE))
    if (!is.null(read$A)) words <- c(words, "-A", format(read$A, scientific = FALSE))
  }
  if (counts) words <- c(words, "--counts")
  if (!is.null(L)) words <- c(words, "-L", format(L, scientific = FALSE))
  words <- c(words, "-n", format(replicates, scientific = FALSE), "--seed", format(seed, scientific = FALSE))
  if (!identical(models, "assembly")) words <- c(words, "--null-model", paste(models, collapse = ","))
  if (!is.null(chains$curveball)) {
    words <- c(words, "--burn-in", format(chains$curveball$burn_in, scientific = FALSE),
               "--thin", format(chains$curveball$thin, scientific = FALSE))
  }
  if (alternative != "two-sided") words <- c(words, "--alternative", alternative)
  if (libc != "gnu") words <- c(words, "--libc", libc)
  paste(words, collapse = " ")
}

# A selection of the table is a plain data frame.
#' @export
`[.vandrel_compare` <- function(x, ...) {
  x <- as.data.frame(x)
  x[...]
}

#' @export
as.data.frame.vandrel_compare <- function(x, row.names = NULL, optional = FALSE, ...) {
  keep <- c("names", "row.names")
  attributes(x) <- attributes(x)[keep]
  class(x) <- "data.frame"
  x
}

# The rows of one model: the whole table in the one-null form.
model_rows <- function(x, model) {
  t <- as.data.frame(x)
  if (!("null_model" %in% names(t))) return(t)
  t <- t[t$null_model == model, , drop = FALSE]
  rownames(t) <- NULL
  t
}

model_null <- function(x, model) {
  null <- attr(x, "null")
  if (!("null_model" %in% names(null))) return(null)
  null[null$null_model == model, setdiff(names(null), c("null_model", "replicate")), drop = FALSE]
}

p_column <- function(t) if ("p" %in% names(t)) "p" else "p_two_sided"

compare_heading <- function(x) {
  models <- vapply(attr(x, "null_models"), function(m) {
    if (m == "assembly") return(paste0(m, " (", attr(x, "grow_command"), ")"))
    chain <- attr(x, "chains")[[m]]
    if (!is.null(chain)) {
      return(paste0(m, " (burn-in ", format(chain$burn_in, scientific = FALSE), ", thin ",
                    format(chain$thin, scientific = FALSE), " trades)"))
    }
    m
  }, "")
  c(paste0("vandrel compare: a web of ", attr(x, "P"), " customers x ", attr(x, "A"), " suppliers, ",
           max(as.data.frame(x)$replicates), " replicates of each null model, seed ",
           format(attr(x, "seed"), scientific = FALSE)),
    paste0("null models: ", paste(models, collapse = ", ")),
    paste0("alternative: ", attr(x, "alternative")),
    paste0("command: ", attr(x, "command")))
}

check_measures <- function(x, measures, call = sys.call(-1L)) {
  known <- unique(as.data.frame(x)$measure)
  if (is.null(measures)) return(known)
  unknown <- setdiff(measures, known)
  if (!is.character(measures) || length(unknown) > 0L) {
    vandrel_stop(paste0("measures: unknown ", shown(if (is.character(measures)) unknown[1L] else measures),
                        "; the table has ", paste(known, collapse = ", ")), call)
  }
  measures
}

check_models <- function(x, null_models, call = sys.call(-1L)) {
  known <- attr(x, "null_models")
  if (is.null(null_models)) return(known)
  unknown <- setdiff(null_models, known)
  if (!is.character(null_models) || length(unknown) > 0L) {
    vandrel_stop(paste0("null_models: ", shown(if (is.character(null_models)) unknown[1L] else null_models),
                        " is not among this comparison's, ", paste(known, collapse = ", ")), call)
  }
  null_models
}

#' @export
print.vandrel_compare <- function(x, digits = 4L, ...) {
  cat(compare_heading(x), sep = "\n")
  for (m in attr(x, "null_models")) {
    t <- model_rows(x, m)
    shown <- c("measure", "observed", "null_mean", "null_sd", "z", p_column(t), "q2.5", "q97.5")
    cat("\nnull model ", m, ":\n", sep = "")
    print.data.frame(t[, shown], digits = digits, row.names = FALSE)
  }
  invisible(x)
}

# Whether the observed value lies above ("higher") or below ("lower") the
# null at `level`, "fixed" where the null holds the measure at the
# observed value, "" where the test does not reject.
verdict <- function(t, level, alternative) {
  p <- t[[p_column(t)]]
  fixed <- !is.na(t$null_sd) & t$null_sd == 0 & !is.na(t$observed) & t$observed == t$null_mean
  higher <- !is.na(p) & p <= level & !is.na(t$observed) & t$observed > t$null_mean & alternative != "less"
  lower <- !is.na(p) & p <= level & !is.na(t$observed) & t$observed < t$null_mean & alternative != "greater"
  ifelse(fixed, "fixed", ifelse(higher, "higher", ifelse(lower, "lower", "")))
}

#' @export
summary.vandrel_compare <- function(object, measures = NULL, level = 0.05, ...) {
  measures <- check_measures(object, measures)
  if (!is.numeric(level) || length(level) != 1L || is.na(level) || level <= 0 || level >= 1) {
    vandrel_stop(paste0("level must be a number between 0 and 1, got ", shown(level)))
  }
  models <- attr(object, "null_models")
  grid <- function() matrix(NA, length(measures), length(models), dimnames = list(measures, models))
  z <- grid()
  p <- grid()
  mean <- grid()
  said <- matrix("", length(measures), length(models), dimnames = list(measures, models))
  observed <- stats::setNames(rep(NA_real_, length(measures)), measures)
  for (m in models) {
    t <- model_rows(object, m)
    t <- t[match(measures, t$measure), , drop = FALSE]
    z[, m] <- t$z
    p[, m] <- t[[p_column(t)]]
    mean[, m] <- t$null_mean
    said[, m] <- verdict(t, level, attr(object, "alternative"))
    observed[] <- t$observed
  }
  structure(list(heading = compare_heading(object), observed = observed, null_mean = mean, z = z, p = p,
                 verdict = said, level = level, alternative = attr(object, "alternative")),
            class = "summary.vandrel_compare")
}

#' @export
print.summary.vandrel_compare <- function(x, digits = 3L, ...) {
  cat(x$heading, sep = "\n")
  cells <- matrix(formatC(x$z, digits = digits, format = "fg", flag = "-"), nrow(x$z), dimnames = dimnames(x$z))
  cells[is.na(x$z)] <- "NA"
  cells[x$verdict == "fixed"] <- "fixed"
  mark <- c(higher = " +", lower = " -")
  cells[x$verdict %in% names(mark)] <- paste0(cells[x$verdict %in% names(mark)], mark[x$verdict[x$verdict %in% names(mark)]])
  cat("\nz = (observed - null mean) / null sd; + observed higher, - lower than the null (p <= ", x$level,
      ", ", x$alternative, "); fixed: the null holds it at the observed value\n", sep = "")
  print(noquote(cbind(observed = formatC(x$observed, digits = digits + 2L, format = "fg"), cells)))
  cat("\np (", x$alternative, ")\n", sep = "")
  print(signif(x$p, digits))
  invisible(x)
}

#' @export
plot.vandrel_compare <- function(x, measures = NULL, null_models = NULL, rows = 4L,
                                 ask = grDevices::dev.interactive() && length(measures) > rows, breaks = "Sturges",
                                 col = "grey85", ...) {
  measures <- check_measures(x, measures)
  models <- check_models(x, null_models)
  rows <- whole_number(rows, "rows", 1, 100, "a count")
  force(ask)
  pages <- split(measures, ceiling(seq_along(measures) / rows))
  old <- graphics::par(mfrow = c(min(rows, length(measures)), length(models)), mar = c(4, 4, 3.2, 1), ask = ask)
  on.exit(graphics::par(old))
  panels <- list()
  for (page in pages) {
    for (measure in page) {
      for (m in models) {
        t <- model_rows(x, m)
        row <- t[t$measure == measure, , drop = FALSE]
        values <- model_null(x, m)[[measure]]
        values <- values[!is.na(values)]
        observed <- row$observed
        title <- paste0(measure, ", ", m)
        if (length(values) == 0L) {
          graphics::plot.new()
          graphics::title(main = title)
          graphics::text(0.5, 0.5, "undefined in every replicate")
          panels[[paste(m, measure, sep = "/")]] <- list(null_model = m, measure = measure, observed = observed,
                                                         histogram = NULL)
          next
        }
        span <- range(values, if (!is.na(observed)) observed)
        # A null that holds the measure at one value: one bar around it.
        one <- values[1L]
        bars <- if (all(values == one)) one + c(-1, 1) * max(abs(one), 1) / 100 else breaks
        h <- graphics::hist(values, breaks = bars, plot = FALSE)
        sub <- paste0("z = ", if (is.na(row$z)) "NA" else format(signif(row$z, 3)), ", p = ",
                      format(signif(row[[p_column(row)]], 3)))
        graphics::plot(h, col = col, border = "grey50", xlim = range(span, h$breaks), main = NULL,
                       xlab = measure, ylab = "replicates", ...)
        graphics::title(main = title, line = 1.6, cex.main = 0.95)
        graphics::mtext(sub, side = 3, line = 0.4, cex = 0.75)
        if (!is.na(observed)) graphics::abline(v = observed, col = "red", lwd = 2)
        panels[[paste(m, measure, sep = "/")]] <- list(null_model = m, measure = measure, observed = observed,
                                                       histogram = h)
      }
    }
  }
  invisible(panels)
}
