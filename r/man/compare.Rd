\name{compare}
\alias{compare}
\title{Test an observed network against the null model}
\description{
  Grows \code{replicates} null networks at the observed sizes (P and A of
  \code{web}, L its number of distinct links) and reports, per measure,
  where the observed value falls among the null values: the table of
  \code{vandrel compare}, with the same numbers.
}
\usage{
compare(web, replicates = 999, seed = NULL, libc = "gnu", jobs = NULL, L = NULL,
        counts = FALSE)
}
\arguments{
  \item{web}{the observed incidence matrix: customers in rows, suppliers in
    columns; a base matrix (numeric or logical) or a \code{Matrix} object.
    A matrix that \code{\link{grow}} or \code{\link{read_network}} made is
    its network, repeated links included (as \code{vandrel compare} reads
    the edge-list file), whatever \code{counts} says.}
  \item{replicates}{the number N of null replicates.}
  \item{seed}{a calendar second T: the null replicates are those of
    \code{vandrel -P P -A A -L L --seed T -n N} (and of
    \code{grow(P, A, L, N, seed = T)}). \code{NULL}: the clock, read once;
    the value used is the \code{"seed"} attribute of the result.}
  \item{libc}{\code{"gnu"} or \code{"windows"}.}
  \item{jobs}{replicates grown and measured in parallel; \code{NULL}: one
    per 2000 links, at most one per hardware thread (as the command line
    chooses). The table does not depend on it.}
  \item{L}{links of the null replicates; \code{NULL}: the observed
    distinct links.}
  \item{counts}{\code{FALSE}: any non-zero cell is one link.
    \code{TRUE}: a cell holding k is k repeated links of its pair (visits,
    abundances), as \code{vandrel compare --counts} reads a matrix file; a
    cell must then be a whole number from 0 to 2147483647. \code{NA},
    \code{NaN} and infinite cells are an error either way.}
}
\details{
  For the N null values of a measure (replicates where it is undefined
  left out): \code{null_mean}; \code{null_sd}, the sample standard
  deviation; \code{z} = (observed - mean) / sd, \code{NA} when sd is 0;
  \code{at_or_above} = (k + 1) / (N + 1) with k the replicates at or above
  the observed value, \code{at_or_below} likewise;
  \code{p_two_sided} = min(1, (2 min(k_above, k_below) + 1) / (N + 1)); and
  the 2.5, 50 and 97.5 \% quantiles of the null (\code{quantile}'s type
  7). The rank p-values need no assumption about the null's shape; read
  \code{z} as a normal deviate only where the quantiles show a symmetric
  null.
}
\value{
  A data frame with one row per measure and the columns \code{measure},
  \code{observed}, \code{replicates}, \code{null_mean}, \code{null_sd},
  \code{z}, \code{at_or_above}, \code{at_or_below}, \code{p_two_sided},
  \code{q2.5}, \code{q50}, \code{q97.5}. Attributes: \code{null}, a data
  frame of every null replicate's measures (one row per replicate, in
  order); \code{P}, \code{A}, \code{L}, \code{seed} and \code{libc}.
}
\section{Errors}{
  Bad input is an error with the command line's words. Sizes whose null
  replicates cannot fit in the memory this R process may take are refused
  before anything of that size is allocated.
}
\seealso{\code{\link{grow}}, \code{\link{measures}}}
\examples{
web <- matrix(0L, 30, 20)
web[cbind(c(1:30, 1:10), c(rep(1:10, 3), 11:20))] <- 1L
t <- compare(web, replicates = 99, seed = 1766361600, jobs = 2)
t[t$measure \%in\% c("connectance", "nodf"),
  c("measure", "observed", "null_mean", "z", "p_two_sided")]
hist(attr(t, "null")$nodf, main = "NODF of the null replicates", xlab = "NODF")
abline(v = t$observed[t$measure == "nodf"], col = "red")
}
