\name{grow}
\alias{grow}
\title{Grow the replicate networks of a run}
\description{
  Runs the assembly process for P customers, A suppliers and L links and
  returns the networks of replicates \code{first} to \code{replicates} as
  incidence matrices: the same networks as the files that
  \code{vandrel -P P -A A -L L --seed T -n replicates} writes.
}
\usage{
grow(P, A, L, replicates = 100, seed = NULL, libc = "gnu", first = 1,
     jobs = NULL, sparse = FALSE)
}
\arguments{
  \item{P, A, L}{the numbers of customers, suppliers and links.}
  \item{replicates}{the run consists of replicates 1 to \code{replicates}.}
  \item{seed}{a calendar second T: the clock is pinned at T for the whole
    run, as \code{--seed T} pins it, and the run is reproducible. With
    \code{NULL} the run is seeded from the clock as the program seeds an
    unseeded run; the clock value of each replicate is then in its
    \code{"clock"} attribute. A number must lie within \eqn{\pm 2^{53}}
    (beyond it a double has lost the seed's last digits); a seed up to the
    program's \eqn{\pm 2^{63}} is given as a string of decimal digits
    (\code{"1234567890123456789"}) or, with the bit64 package, as a
    \code{bit64::integer64}. See Details.}
  \item{libc}{\code{"gnu"} or \code{"windows"}: which C library generator
    to reproduce, as \code{--libc}.}
  \item{first}{return only replicates \code{first} to \code{replicates}
    (the earlier ones still advance the random streams, so these are the
    tail of the full run, as \code{-n FIRST-LAST}); needs \code{seed}.}
  \item{jobs}{replicates assembled in parallel; \code{NULL}: one per
    hardware thread, as many as half the memory holds. The networks do not
    depend on it.}
  \item{sparse}{\code{TRUE}: \code{Matrix::dgCMatrix} matrices instead of
    dense integer ones.}
}
\details{
  Each run starts the generator \code{x} from the seed alone, never from
  what earlier runs in the same R session did, so calling \code{grow}
  twice gives the same networks as running the program twice.

  The networks depend on the seed T only through T mod \eqn{2^{32}}: x
  starts from the low 32 bits of T, and replicate r seeds the C library
  generator with the low 32 bits of T * r. So seeds that differ by a
  multiple of \eqn{2^{32}} give the same networks (their \code{"clock"}
  attributes differ), and a seed beyond \eqn{2^{53}}, given as a string or
  an integer64, is run as its remainder: the networks are the files of
  \code{vandrel --seed T}, and \code{"clock"} is T as it was given.
}
\value{
  A list named by replicate number. Each element is a P x A integer
  matrix (or a \code{dgCMatrix} of doubles) of link counts, with row
  names \code{1..P} and column names \code{P+1..P+A}, and the attributes
  \item{replicate}{its replicate number;}
  \item{clock}{the calendar second it was seeded from (for a seed beyond
    \eqn{2^{53}}, the seed as given: a string or an integer64);}
  \item{libc_seed}{the seed handed to the C library generator;}
  \item{capped}{customers 2..P whose target exceeded A, which stopped once
    they held every supplier;}
  \item{new_supplier_share}{the share of the link steps of customers
    2..P that took a supplier nobody had yet (\code{NA} without steps);}
  \item{partners}{the suppliers' node numbers of all links in the order
    of the file, customer by customer, so that \code{\link{write_network}}
    writes the program's bytes.}
  Customer 1 draws its suppliers with replacement, so its cells may exceed
  1; use \code{web > 0} for the 0/1 matrix.
}
\seealso{\code{\link{measures}}, \code{\link{compare}}, \code{\link{write_network}}}
\examples{
webs <- grow(100, 50, 800, replicates = 4, seed = 1766361600, jobs = 2)
web <- webs[[1]]
dim(web)
attr(web, "clock")
sum(web)                   # links, repeats included
mean(web > 0)              # connectance

# The last two replicates of the same run.
tail2 <- grow(100, 50, 800, replicates = 4, first = 3, seed = 1766361600, jobs = 1)
identical(tail2[["4"]], webs[["4"]])

sparse <- grow(100, 50, 800, replicates = 1, seed = 1, jobs = 1, sparse = TRUE)
class(sparse[[1]])

if (requireNamespace("igraph", quietly = TRUE)) {
  g <- igraph::graph_from_incidence_matrix(web > 0)
  table(igraph::V(g)$type)  # P customers (FALSE), A suppliers (TRUE)
}
}
