\name{print.vandrel_compare}
\alias{print.vandrel_compare}
\alias{summary.vandrel_compare}
\alias{print.summary.vandrel_compare}
\alias{plot.vandrel_compare}
\alias{[.vandrel_compare}
\alias{as.data.frame.vandrel_compare}
\title{Print, summarise and plot a comparison with null models}
\description{
  The methods of the result of \code{\link{compare}}: \code{print} shows
  what was compared and a table per null model; \code{summary} says for
  each measure and null model whether the observed value is higher or
  lower than the null, or held fixed by it; \code{plot} draws the null's
  histogram of each measure for each model, the observed value marked.
}
\usage{
\method{print}{vandrel_compare}(x, digits = 4L, ...)
\method{summary}{vandrel_compare}(object, measures = NULL, level = 0.05, ...)
\method{print}{summary.vandrel_compare}(x, digits = 3L, ...)
\method{plot}{vandrel_compare}(x, measures = NULL, null_models = NULL, rows = 4L,
     ask = grDevices::dev.interactive() && length(measures) > rows, breaks = "Sturges",
     col = "grey85", ...)
\method{[}{vandrel_compare}(x, ...)
\method{as.data.frame}{vandrel_compare}(x, row.names = NULL, optional = FALSE, ...)
}
\arguments{
  \item{x, object}{the result of \code{\link{compare}} (for
    \code{print.summary.vandrel_compare}, of \code{summary}).}
  \item{digits}{significant digits printed.}
  \item{measures}{the measures to summarise or plot, by name (the
    \code{measure} column); \code{NULL}: every one.}
  \item{level}{the p-value at or below which \code{summary} calls the
    observed value higher or lower than the null.}
  \item{null_models}{the null models to plot, in the order given;
    \code{NULL}: every one of the comparison.}
  \item{rows}{measures per page: a page is a grid of one row per measure
    and one column per null model.}
  \item{ask}{whether to wait for the user between pages.}
  \item{breaks, col}{the histograms' \code{breaks} (as \code{hist}) and
    bar colour.}
  \item{row.names, optional}{not used: the table keeps its rows.}
  \item{...}{\code{plot}: further arguments to \code{plot} of each
    histogram; \code{[}: the indices of \code{[.data.frame}; otherwise not
    used.}
}
\details{
  \code{print} heads the table with the web's sizes, the number of
  replicates, the seed, the null models (the assembly null's run and
  curveball's trades), the alternative and the \code{vandrel compare}
  line that gives the same table, then prints for each null model the
  columns \code{measure}, \code{observed}, \code{null_mean},
  \code{null_sd}, \code{z}, the p-value (\code{p}, or \code{p_two_sided}
  in the one-null table), \code{q2.5} and \code{q97.5}.

  \code{summary} calls a measure \code{"fixed"} by a null model when every
  replicate has the observed value (as \code{r00} fixes the links and
  \code{c0} the supplier degrees), \code{"higher"} or \code{"lower"} when
  its p-value is at most \code{level} and the observed value lies above or
  below the null mean (\code{alternative = "greater"} only finds higher,
  \code{"less"} only lower), and \code{""} otherwise. Its print shows a
  grid of z per measure and model, marked \code{+} (higher), \code{-}
  (lower) or \code{fixed}, and the grid of p-values.

  \code{plot} draws, for each measure and null model, a histogram of the
  replicates' values (those where the measure is defined) over a range
  that includes the observed value, a red vertical line at the observed
  value, the measure and model in the title and z and p above the panel.

  A selection of rows or columns (\code{x[i, j]}) and
  \code{as.data.frame(x)} are plain data frames.
}
\value{
  \code{print} returns \code{x} invisibly. \code{summary}: an object of
  class \code{"summary.vandrel_compare"}, a list of \code{heading} (the
  lines print shows first), \code{observed} (a named vector), and the
  matrices \code{null_mean}, \code{z}, \code{p} and \code{verdict}
  (measures by null models), \code{level} and \code{alternative}.
  \code{plot}: invisibly, a list with one element per panel, named
  \code{"model/measure"}: \code{null_model}, \code{measure},
  \code{observed} and \code{histogram} (the \code{"histogram"} object
  drawn, \code{NULL} when the measure is undefined in every replicate).
}
\seealso{\code{\link{compare}}}
\examples{
web <- matrix(0L, 30, 20)
web[cbind(c(1:30, 1:10), c(rep(1:10, 3), 11:20))] <- 1L
nulls <- compare(web, replicates = 99, seed = 1766361600, jobs = 2,
                 null_model = c("assembly", "r00", "curveball"))
nulls
summary(nulls, measures = c("connectance", "nodf", "max_supplier_degree"))
plot(nulls, measures = "nodf")
}
