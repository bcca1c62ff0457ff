\name{rng}
\alias{rng}
\alias{print.vandrel_rng}
\title{The program's random number generator}
\description{
  A generator of the random library that the networks are grown with:
  Marsaglia's KISS stream, ziggurat exponential and normal variates, and
  the gamma, Poisson, binomial and multinomial samplers. The draws are
  those of \code{vandrel draw --seed S}, in the same order.
}
\usage{
rng(seed = NULL)
\method{print}{vandrel_rng}(x, ...)
}
\arguments{
  \item{seed}{0 to 4294967295: all four state words start at it.
    \code{NULL}: the clock's calendar second, as \code{vandrel draw}
    without \code{--seed}.}
  \item{x}{a generator.}
  \item{...}{ignored.}
}
\details{
  The generator \code{g} is a list of functions that share one stream:
  \describe{
    \item{\code{g$int32(n)}}{KISS draws, 0 to 4294967295 (as doubles);}
    \item{\code{g$open01(n)}}{uniform in (0, 1);}
    \item{\code{g$rexp(n)}, \code{g$rnor(n)}}{standard exponential and normal;}
    \item{\code{g$exponential(n, rate)}}{exponential with that rate;}
    \item{\code{g$gamma(n, shape, rate)}}{gamma with mean shape / rate;}
    \item{\code{g$poisson(n, mu)}}{Poisson (integers);}
    \item{\code{g$binomial(n, p, size)}}{successes in \code{size} trials of
      probability \code{p} (integers);}
    \item{\code{g$multinom(n, size, weights)}}{an n x K matrix, each row a
      split of \code{size} trials over the K weights (which need not sum
      to 1);}
    \item{\code{g$gnu(n)}, \code{g$windows(n)}}{the C library generators
      the model uses, seeded with the same seed (streams of their own);}
    \item{\code{g$state()}, \code{g$set_state(words)}}{the four state words
      (z, w, shr3, cong), to save and restore the stream.}
  }
  Call k of a sampler uses element k of each argument, recycled, as a comma
  list in \code{vandrel draw} is used in turn; each call starts the
  arguments afresh. Arguments outside a sampler's domain give the results
  documented for the library (a NaN shape gives NaN, a Poisson mean of 0 or
  less gives 0, ...). A generator does not survive \code{saveRDS}: keep its
  \code{state()} instead.
}
\value{A generator of class \code{vandrel_rng}.}
\examples{
g <- rng(1)
g$int32(2)                 # 2428281909 682651100, as vandrel draw --seed 1 int32
g$rnor(3)
g$poisson(4, c(3, 20))     # means 3 and 20 in turn
g$multinom(2, 100, c(1, 2, 3))
s <- g$state(); a <- g$rexp(2); g$set_state(s); identical(g$rexp(2), a)
}
