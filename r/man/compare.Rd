\name{compare}
\alias{compare}
\title{Test an observed network against null models}
\description{
  Draws \code{replicates} webs of each null model asked for and reports,
  per measure, where the observed value falls among the null values: the
  table of \code{vandrel compare} with the same options, with the same
  numbers. The null models are vandrel's assembly model (the default) and
  the standard ones of community ecology: \code{r00}, \code{r0}, \code{c0},
  \code{curveball} and \code{r2dtable}.
}
\usage{
compare(web, replicates = 999, seed = NULL, libc = "gnu", jobs = NULL, L = NULL,
        counts = FALSE, null_model = "assembly", burn_in = NULL, thin = NULL,
        alternative = "two-sided", P = NULL, A = NULL, format = "detect", header = NULL,
        measures = NULL)
}
\arguments{
  \item{web}{the observed web: an incidence matrix with customers in rows
    and suppliers in columns (a base matrix, numeric or logical, or a
    \code{Matrix} object), or the path of a file, read as
    \code{vandrel compare FILE} reads it (an edge list, pairs of labels, or
    a matrix with row and column names as \code{write.csv} writes it;
    plain, gzip or zstd). A matrix that \code{\link{grow}} or
    \code{\link{read_network}} made is its network, repeated links included
    (as \code{vandrel compare} reads the edge-list file), whatever
    \code{counts} says.}
  \item{replicates}{the number N of replicates of each null model.}
  \item{seed}{a calendar second T: the assembly null's replicates are
    those of \code{vandrel -P P -A A -L L --seed T -n N} (and of
    \code{grow(P, A, L, N, seed = T)}); the other models draw from
    vandrel's generator seeded by T too. \code{NULL}: the clock, read once;
    the value used is the \code{"seed"} attribute of the result.}
  \item{libc}{\code{"gnu"} or \code{"windows"} (the assembly null).}
  \item{jobs}{replicates made and measured in parallel; \code{NULL}: one
    per 2000 links, at most one per hardware thread (as the command line
    chooses). The table does not depend on it.}
  \item{L}{links of the assembly null's replicates; \code{NULL}: the
    observed distinct links. Refused without the assembly null.}
  \item{counts}{\code{FALSE}: any non-zero cell is one link.
    \code{TRUE}: a cell holding k is k repeated links of its pair (visits,
    abundances), as \code{vandrel compare --counts} reads a matrix file; a
    cell must then be a whole number from 0 to 2147483647. \code{NA},
    \code{NaN} and infinite cells are an error either way.}
  \item{null_model}{one or several of \code{"assembly"}, \code{"r00"},
    \code{"r0"}, \code{"c0"}, \code{"curveball"}, \code{"r2dtable"} (a
    character vector, or words separated by commas, as
    \code{--null-model}), each once; the result has them in this order.
    See Details.}
  \item{burn_in, thin}{curveball's trades before its first replicate
    (default 100 P) and between replicates (default 5 P); refused without
    \code{curveball}.}
  \item{alternative}{the side the column \code{p} tests, as in
    \pkg{vegan}'s \code{oecosimu}: \code{"two-sided"}, \code{"greater"}
    (the observed value at or above the null) or \code{"less"}.}
  \item{P, A, format, header}{for a file path only, as
    \code{\link{read_network}} and the command line's \code{-P},
    \code{-A}, \code{--format} and \code{--header}/\code{--no-header} take
    them: P is needed for an edge list; for a web read from labels, P or A
    above its own adds unlinked customers or suppliers.}
  \item{measures}{the measures compared, in the words of
    \code{\link{measures}} (a character vector or a comma list, as
    \code{vandrel compare --measures}); \code{NULL}: the measures compared
    without it (links, linked, connectance, degrees and NODF). Not
    \code{growth}, which only a run knows. See Details for the weighted
    ones.}
}
\details{
  The null models, each drawn N times from the observed web:
  \describe{
    \item{\code{assembly}}{vandrel's model: webs grown by its assembly
      process at the observed P and A with L links (the replicates of
      \code{vandrel -P P -A A -L L --seed T -n N}). It fixes P, A and the
      links asked for, and lets the realised links, the degrees and the
      structure vary.}
    \item{\code{r00}}{the number of links (the fill) fixed, the links
      placed at random among the P A cells.}
    \item{\code{r0}, \code{c0}}{every row sum (customer degree), or every
      column sum (supplier degree), fixed.}
    \item{\code{curveball}}{every row and every column sum fixed, by the
      curveball chain (Strona et al. 2014) started from the observed web,
      after \code{burn_in} trades and \code{thin} trades between
      replicates.}
    \item{\code{r2dtable}}{for a web of counts: every row and column total
      fixed, each table drawn with its probability given its margins
      (Patefield 1981). Refused for a 0/1 web.}
  }
  The binary models (\code{r00}, \code{r0}, \code{c0}, \code{curveball})
  keep totals of the 0/1 pattern of the web and compare the measures of
  that pattern; \code{assembly} and \code{r2dtable} compare the web as
  read. The weighted measures (\code{wnodf}, \code{h2prime},
  \code{dprime}, \code{wmodularity}) read the web as counts, so they are
  compared against \code{assembly} (repeated links) and \code{r2dtable}
  (cell counts) only: with a binary model, whose 0/1 replicates hold no
  counts, they are an error, as they are for a matrix without
  \code{counts = TRUE}.

  For the N null values of a measure (replicates where it is undefined
  left out): \code{null_mean}; \code{null_sd}, the sample standard
  deviation; \code{z} = (observed - mean) / sd, \code{NA} when sd is 0 (the
  standardised effect size of \code{oecosimu}); \code{at_or_above} =
  (k + 1) / (N + 1) with k the replicates at or above the observed value,
  \code{at_or_below} likewise; \code{p_two_sided} =
  min(1, (2 min(k_above, k_below) + 1) / (N + 1)); \code{p}, the one of
  these three that \code{alternative} names; and the 2.5, 50 and 97.5 \%
  quantiles of the null (\code{quantile}'s type 7). The rank p-values need
  no assumption about the null's shape; read \code{z} as a normal deviate
  only where the quantiles show a symmetric null.
}
\value{
  A data frame of class \code{"vandrel_compare"} (see
  \code{\link{print.vandrel_compare}} for its \code{print},
  \code{summary} and \code{plot} methods) with the rows and columns of the
  command line's table. With only the assembly null tested two-sided, one
  row per measure and the columns \code{measure}, \code{observed},
  \code{replicates}, \code{null_mean}, \code{null_sd}, \code{z},
  \code{at_or_above}, \code{at_or_below}, \code{p_two_sided}, \code{q2.5},
  \code{q50}, \code{q97.5}; otherwise one row per null model and measure,
  the models in the order asked, with \code{null_model} first and
  \code{p} last.

  Attributes: \code{null}, a data frame of every replicate's measures (one
  row per replicate, in order; with the columns \code{null_model} and
  \code{replicate} first when the table has \code{null_model});
  \code{P}, \code{A}, \code{L} (the assembly null's), \code{seed} and
  \code{libc}; \code{null_models}; \code{alternative}; \code{chains}
  (\code{curveball}'s \code{burn_in} and \code{thin}, the trades taken);
  \code{command}, the \code{vandrel compare} line that gives the same
  table (\code{WEB} standing for a matrix saved with \code{write.csv});
  \code{grow_command}, the run that grows the assembly null's replicates.
}
\section{Errors}{
  Bad input is an error of class \code{vandrel_error} with the command
  line's words, its options named as the arguments here are. Sizes whose
  null replicates cannot fit in the memory this R process may take are
  refused before anything of that size is allocated.
}
\references{
  Patefield, W. M. (1981) Algorithm AS 159: an efficient method of
  generating random R x C tables with given row and column totals.
  \emph{Applied Statistics} 30, 91--97.

  Strona, G., Nappo, D., Boccacci, F., Fattorini, S. and San-Miguel-Ayanz,
  J. (2014) A fast and unbiased procedure to randomize ecological binary
  matrices with fixed row and column totals. \emph{Nature Communications}
  5, 4114.
}
\seealso{\code{\link{print.vandrel_compare}}, \code{\link{grow}},
  \code{\link{measures}}; the vignette \code{vignette("compare-nulls",
  package = "vandrel")} works through vegan's \code{sipoo} and
  \code{dune}.}
\examples{
web <- matrix(0L, 30, 20)
web[cbind(c(1:30, 1:10), c(rep(1:10, 3), 11:20))] <- 1L
t <- compare(web, replicates = 99, seed = 1766361600, jobs = 2)
t[t$measure \%in\% c("connectance", "nodf"),
  c("measure", "observed", "null_mean", "z", "p_two_sided")]
hist(attr(t, "null")$nodf, main = "NODF of the null replicates", xlab = "NODF")
abline(v = t$observed[t$measure == "nodf"], col = "red")

# Several null models: a block of rows each, and their own p column.
nulls <- compare(web, replicates = 99, seed = 1766361600, jobs = 2,
                 null_model = c("assembly", "r00", "c0", "curveball"),
                 alternative = "greater")
nulls[nulls$measure == "nodf", c("null_model", "observed", "null_mean", "z", "p")]

# Chosen measures: nestedness and modules against the curveball chain.
chosen <- compare(web, replicates = 99, seed = 1766361600, jobs = 2,
                  null_model = "curveball", measures = "nodf,temperature,modularity")
chosen[, c("measure", "observed", "null_mean", "z", "p")]
}
