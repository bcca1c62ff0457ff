#pragma once
// Networks between R and the libraries: incidence matrices of link counts
// (base R matrices or Matrix::dgCMatrix) to edge lists, and back.
//
// Row i is customer i (node i) and column s is supplier s (node P + s),
// whatever the dimnames say; a cell holds the number of links of the pair
// (customer 1 may hold a supplier more than once). A matrix made here
// also keeps the supplier node numbers of its links in the order of the
// edge-list file: customer by customer, each customer's links in the order
// they were made (a dense one behind its cells, a dgCMatrix as its
// "partners" attribute). The cells alone do not know that order, and the
// file's bytes depend on it.

#include <Rcpp.h>

#include <cstdint>
#include <span>

#include "vandrel/files/network.hpp"
#include "vector_memory.hpp"

namespace vandrel::r {

// The links of `web` in the order of its columns within each customer, a
// cell holding c as c links. `web` is an integer, double or logical matrix
// or a dgCMatrix; a cell that is not a whole number from 0 to 2147483647
// (NA included) throws std::invalid_argument naming the row and column.
analysis::EdgeList edges_of(SEXP web);

// The links of `web` in the order it was made with when its cells still
// hold exactly those links; otherwise edges_of.
analysis::EdgeList edges_in_file_order(SEXP web);

// list(as.character(1:P), as.character(P + 1:A)): the node numbers.
Rcpp::List node_dimnames(std::int32_t P, std::int32_t A);

// The slots of a dgCMatrix, laid out on any thread (vector_memory.hpp):
// its compressed columns (row indices from 0, sorted within each column;
// repeated links summed into one entry) and the links' supplier node
// numbers in file order.
struct Columns {
  Block i;
  Block p;
  Block x;
  Block partners;
};
Columns compress_columns(std::int32_t P, std::int32_t A, std::span<const std::int64_t> offsets,
                         std::span<const std::int32_t> partners);

// R objects, on the R thread only. `dimnames` is shared by every matrix of
// one size, so a list of replicates holds one copy.
// Throws std::invalid_argument when a dense P x A matrix would have more
// cells than an R vector can hold (2^52).
void check_dense_size(std::int32_t P, std::int32_t A);

// A dense matrix over the links (see compact_web.hpp), which it takes;
// with `cells` (filled by fill_cells from those links), filled already.
SEXP dense_web(analysis::EdgeList&& links, SEXP dimnames, Block&& cells = Block());
// Takes the columns' blocks.
SEXP sparse_web(std::int32_t P, std::int32_t A, Columns&& columns, SEXP dimnames);
SEXP partners_vector(std::span<const std::int32_t> partners);

}  // namespace vandrel::r
