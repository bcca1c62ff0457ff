#pragma once
// Dense incidence matrices that keep only their links until R reads them.
//
// A P x A integer matrix of link counts is P * A cells, nearly all zero: a
// replicate of 1000 x 1000 with 20000 links is 4 MB of cells against 80 kB
// of links, and writing those cells costs several times the assembly
// itself. So grow() and read_network() return R integer matrices of an
// ALTREP class whose cells are the network's compressed rows: a single
// cell (web[i, j], printing a corner) is counted from the customer's
// links, and the first access to the whole block (arithmetic, web > 0,
// vegan, igraph) fills an ordinary integer vector once, which the matrix
// uses from then on, also for writing into it. To R code they are plain
// integer matrices; measures(), write_network() and compare() read the
// links directly while the block has not been filled, and a matrix saved
// with saveRDS is saved as its cells.

#include <Rcpp.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vandrel::r {

struct CompactWeb {
  std::int32_t P = 0;
  std::int32_t A = 0;
  // Customer i (1..P) holds partners[offsets[i-1]..offsets[i]): supplier
  // node numbers P+1..P+A, in the order of the edge-list file.
  std::vector<std::int64_t> offsets;
  std::vector<std::int32_t> partners;
};

// A P x A matrix (with its dim attribute) over `web`.
SEXP compact_matrix(std::unique_ptr<CompactWeb> web);

// The links behind `x` when it is such a matrix, otherwise nullptr.
const CompactWeb* compact_of(SEXP x);
// Whether its cells have been filled (and may since have been changed).
bool is_filled(SEXP x);

// Registers the class; called once when the package's library is loaded.
void register_compact_web(DllInfo* dll);

}  // namespace vandrel::r
