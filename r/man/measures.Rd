\name{measures}
\alias{measures}
\title{Network measures}
\description{
  The measures of \code{vandrel summarize} for an incidence matrix, in its
  column order: sizes, links, degrees, connectance and nestedness (NODF)
  with its two parts.
}
\usage{
measures(web, measures = NULL)
}
\arguments{
  \item{web}{an incidence matrix of link counts (see
    \code{\link{write_network}}).}
  \item{measures}{\code{NULL} (the columns below) or the measures to give,
    as \code{vandrel summarize --measures} names them: a comma list
    (\code{"nodf,temperature,modularity"}) or a character vector. The
    names are \code{default} (the columns below), \code{sizes},
    \code{links}, \code{linked}, \code{connectance}, \code{degrees},
    \code{nodf}, \code{growth}, \code{temperature},
    \code{checkerboards}, \code{discrepancy}, \code{spectral_radius},
    \code{modularity}, \code{wnodf}, \code{h2prime}, \code{dprime},
    \code{wmodularity}, or single columns of them. The weighted ones
    (\code{wnodf}, \code{h2prime}, \code{dprime}, \code{wmodularity}) read
    the cells as counts.}
}
\details{
  Degrees count links, repeats included; means and standard deviations
  (divided by P and by A) are over all customers and all suppliers, linked
  or not. Connectance and NODF use the 0/1 matrix. \code{nodf},
  \code{nodf_rows} and \code{nodf_columns} are the \code{NODF},
  \code{N.rows} and \code{N.columns} of
  \code{vegan::nestednodf(web > 0)}, computed in one pass over the links rather
  than over all pairs of rows and columns. A measure that is undefined is
  \code{NA}, as \code{summarize} leaves it empty; so are
  \code{new_supplier_share} and \code{capped_customers}, which only a run
  knows (see the attributes of \code{\link{grow}}'s matrices).
}
\value{
  A named numeric vector of the columns asked for, in their order; by
  default: \code{P}, \code{A}, \code{links},
  \code{distinct_pairs}, \code{repeated_links}, \code{linked_customers},
  \code{linked_suppliers}, \code{connectance},
  \code{mean_customer_degree}, \code{max_customer_degree},
  \code{mean_supplier_degree}, \code{max_supplier_degree}, \code{nodf},
  \code{new_supplier_share}, \code{capped_customers}, \code{nodf_rows},
  \code{nodf_columns}, \code{sd_customer_degree}, \code{sd_supplier_degree}.
}
\examples{
web <- matrix(c(2, 1, 1,
                1, 1, 0,
                1, 0, 0), nrow = 3)
measures(web)
measures(web, c("nodf", "temperature", "modularity", "wnodf"))

webs <- grow(100, 50, 800, replicates = 10, seed = 1, jobs = 2)
nodf <- sapply(webs, function(w) measures(w)[["nodf"]])
summary(nodf)
if (requireNamespace("vegan", quietly = TRUE)) {
  all.equal(nodf[[1]], unname(vegan::nestednodf(webs[[1]] > 0)$statistic["NODF"]))
}
}
