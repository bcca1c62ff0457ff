#' @export
rng <- function(seed = NULL) {
  seed <- if (is.null(seed)) {
    as.double(unclass(Sys.time())) %/% 1 %% 2^32
  } else {
    whole_number(seed, "seed", 0, 4294967295)
  }
  handle <- cpp_rng_new(seed)
  count <- function(n) whole_number(n, "n", 0, 2^52, "a whole number, 0 or more", sys.call(-1L))
  values <- function(x, name, integer = FALSE) {
    ok <- is.numeric(x) && length(x) >= 1L && (!integer || all(!is.na(x) & x == floor(x) &
                                                                    abs(x) <= int_max))
    if (!ok) {
      what <- if (integer) "whole numbers from -2147483648 to 2147483647" else "numbers"
      vandrel_stop(paste0(name, " must be ", what, " (one, or one per call in turn), got ", shown(x)),
                   sys.call(-1L))
    }
    if (integer) as.integer(x) else as.double(x)
  }
  g <- list(
    seed = seed,
    int32 = function(n) cpp_rng_int32(handle, count(n)),
    open01 = function(n) cpp_rng_open01(handle, count(n)),
    rexp = function(n) cpp_rng_rexp(handle, count(n)),
    rnor = function(n) cpp_rng_rnor(handle, count(n)),
    exponential = function(n, rate) cpp_rng_exponential(handle, count(n), values(rate, "rate")),
    gamma = function(n, shape, rate) {
      cpp_rng_gamma(handle, count(n), values(shape, "shape"), values(rate, "rate"))
    },
    poisson = function(n, mu) cpp_rng_poisson(handle, count(n), values(mu, "mu")),
    binomial = function(n, p, size) {
      cpp_rng_binomial(handle, count(n), values(p, "p"), values(size, "size", integer = TRUE))
    },
    multinom = function(n, size, weights) {
      size <- values(size, "size")
      if (any(is.na(size) | size != floor(size) | size < 0 | size > 4294967295)) {
        vandrel_stop(paste0("size must be whole numbers from 0 to 4294967295, got ", shown(size)))
      }
      cpp_rng_multinom(handle, count(n), size, values(weights, "weights"))
    },
    gnu = function(n) cpp_rng_libc(handle, count(n), "gnu"),
    windows = function(n) cpp_rng_libc(handle, count(n), "windows"),
    state = function() cpp_rng_state(handle),
    set_state = function(words) {
      ok <- is.numeric(words) && length(words) == 4L && all(!is.na(words) & words == floor(words) &
                                                              words >= 0 & words <= 4294967295)
      if (!ok) vandrel_stop(paste0("set_state: expected four whole numbers from 0 to 4294967295 ",
                                   "(the words z, w, shr3, cong), got ", shown(words)))
      cpp_rng_set_state(handle, as.double(words))
      invisible(NULL)
    }
  )
  structure(g, class = "vandrel_rng")
}

#' @export
print.vandrel_rng <- function(x, ...) {
  cat("vandrel random number generator, seeded with ", format(x$seed, scientific = FALSE),
      "\nstate (z, w, shr3, cong): ", paste(format(x$state(), scientific = FALSE), collapse = " "),
      "\n", sep = "")
  invisible(x)
}
