\name{vandrel-package}
\alias{vandrel-package}
\alias{vandrel}
\docType{package}
\title{Random bipartite networks grown by stochastic assembly}
\description{
  Grows random bipartite networks between P customers and A suppliers with
  L links, exactly as the \code{vandrel} command-line program does, and
  hands them to R as incidence matrices that \pkg{vegan} and \pkg{igraph}
  take as they are: customers in rows, suppliers in columns, a cell holding
  the number of links of the pair (\code{> 0} is linked).

  \code{\link{grow}} makes the replicates of a run; \code{\link{measures}}
  gives the measures of \code{vandrel summarize}; \code{\link{compare}}
  tests an observed network against the null model;
  \code{\link{read_network}} and \code{\link{write_network}} read and write
  the program's edge-list files; \code{\link{rng}} is the program's random
  number generator.

  Row names are the customers' node numbers \code{1..P}, column names the
  suppliers' \code{P+1..P+A}, as in the files. Errors are R errors of class
  \code{vandrel_error} with the program's words; the C++ code never ends
  the R session.
}
\examples{
webs <- grow(60, 30, 300, replicates = 3, seed = 1766361600, jobs = 1)
dim(webs[[1]])
measures(webs[[1]])[c("links", "connectance", "nodf")]
}
\keyword{package}
