\name{read_network}
\alias{read_network}
\alias{write_network}
\title{Read and write the program's edge-list files}
\description{
  \code{read_network} reads an edge-list file as \code{vandrel} writes it
  (and as \code{vandrel summarize} reads it) into an incidence matrix;
  \code{write_network} writes an incidence matrix as such a file.
}
\usage{
read_network(path, P, A = NULL, sparse = FALSE)
write_network(web, path)
}
\arguments{
  \item{path}{the file.}
  \item{P}{the number of customers: the header line \code{"P  A"} carries
    no sizes, so this is how customers are told from suppliers.}
  \item{A}{the number of suppliers; \code{NULL}: the largest supplier
    number minus P (give A whenever suppliers may be unlinked).}
  \item{sparse}{\code{TRUE}: a \code{Matrix::dgCMatrix}.}
  \item{web}{an incidence matrix of link counts: customers in rows,
    suppliers in columns; an integer, double or logical matrix or any
    \pkg{Matrix} object. Every cell must be a whole number from 0.}
}
\details{
  The file is read as \code{vandrel summarize} reads it: besides what the
  program writes, CR LF line ends, runs of blanks and link lines in any
  order are accepted; a malformed line is an error naming the file and the
  line.

  \code{write_network} writes the header \code{"P  A"} and one line
  \code{"customer   supplier"} per link in node numbers (row i is customer
  i, column s supplier P + s, whatever the dimnames), a cell holding c as
  c lines. A matrix from \code{\link{grow}} or \code{read_network} keeps
  the order of its links (attribute \code{"partners"}), so its file has
  the program's bytes exactly; any other matrix, or one whose cells were
  changed, is written customer by customer in column order. The file is
  written under a temporary name beside \code{path} and renamed onto it
  when complete: an existing file is only ever replaced by a whole one.
}
\value{
  \code{read_network}: the incidence matrix, as \code{\link{grow}} gives
  it (without the run's attributes). \code{write_network}: the number of
  link lines written, invisibly.
}
\examples{
web <- grow(30, 20, 120, replicates = 1, seed = 5, jobs = 1)[[1]]
path <- tempfile(fileext = ".txt")
write_network(web, path)
readLines(path, n = 3)
back <- read_network(path, P = 30, A = 20)
all(back == web)
}
