\name{read_network}
\alias{read_network}
\alias{write_network}
\title{Read network files, write the program's edge-list files}
\description{
  \code{read_network} reads a network file into an incidence matrix, as
  \code{vandrel summarize} and \code{vandrel compare} read it: the
  program's edge lists, csv tables and matrices, incidence matrices with
  row and column names (as \code{write.csv} writes them) and label pairs;
  \code{write_network} writes an incidence matrix as an edge-list file.
}
\usage{
read_network(path, P = NULL, A = NULL, sparse = FALSE, counts = FALSE,
             format = "detect", header = NULL)
write_network(web, path)
}
\arguments{
  \item{path}{the file: plain, gzip or zstd, told by its content.}
  \item{P}{the number of customers, needed for edge lists and csv tables:
    their header carries no sizes, so this is how customers are told from
    suppliers. Matrices and label pairs have their own.}
  \item{A}{the number of suppliers; \code{NULL}: the largest supplier
    number minus P (give A whenever suppliers may be unlinked).}
  \item{sparse}{\code{TRUE}: a \code{Matrix::dgCMatrix}.}
  \item{counts}{a matrix with names: \code{TRUE} reads each cell as a
    number of links (whole, 0 or more); \code{FALSE} (the default), one
    link wherever a cell is not zero. The program's own matrices hold
    counts and always read as such.}
  \item{format}{\code{"detect"} (from the content), \code{"edge-list"},
    \code{"pairs"} or \code{"matrix"}.}
  \item{header}{label pairs: whether the first line names the columns;
    \code{NULL}: it does when neither of its labels appears on another
    line, which a message says.}
  \item{web}{an incidence matrix of link counts: customers in rows,
    suppliers in columns; an integer, double or logical matrix or any
    \pkg{Matrix} object. Every cell must be a whole number from 0.}
}
\details{
  The file is read as \code{vandrel summarize} reads it, by the same
  code: besides what the program writes, CR LF line ends, runs of blanks
  and link lines in any order are accepted; a malformed line, and NaN,
  infinity or anything but a number in a cell, is an error naming the
  file and the line. A network that needs more memory than the process
  can have is an error before it is read.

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
  it (without the run's attributes), with the file's row and column names
  where it has them, else the node numbers; for a csv table, a list of
  them named by replicate. \code{write_network}: the number of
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
