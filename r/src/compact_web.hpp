#pragma once
// Dense incidence matrices that keep their links beside their cells.
//
// A P x A integer matrix of link counts is P * A cells, nearly all zero: a
// replicate of 1000 x 1000 with 20000 links is 4 MB of cells against 80 kB
// of links. grow() and read_network() return R integer matrices of an
// ALTREP class that holds the network's compressed rows and the cells.
// grow() fills the cells during the run, on the threads that assembled the
// replicates (vector_memory.hpp), when the whole run's cells fit the memory
// well; otherwise, and for read_network(), a matrix holds only its links
// until R reads it: a single cell (web[i, j], printing a corner) is then
// counted from the customer's links, and the first access to the whole
// block (arithmetic, web > 0, vegan, igraph) fills the cells once. To R
// code they are plain integer matrices; measures(), write_network() and
// compare() read the links directly while R has not been handed the cells
// for writing, and a matrix saved with saveRDS is saved as its cells.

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
  // Whether R was handed the cells for writing (they may differ from the
  // links since).
  bool written = false;
};

// A P x A matrix (with its dim attribute) over `web`; with `cells` (an
// integer vector of P * A cells filled by fill_cells from the same links),
// filled already.
SEXP compact_matrix(std::unique_ptr<CompactWeb> web, SEXP cells = R_NilValue);

// Any thread: the P * A cells (column by column) of the links, into
// `cells`, which is all zero already when `zeroed`.
void fill_cells(int* cells, bool zeroed, std::int32_t P, std::int32_t A, std::span<const std::int64_t> offsets,
                std::span<const std::int32_t> partners);

// The links behind `x` when it is such a matrix, otherwise nullptr.
const CompactWeb* compact_of(SEXP x);
// Whether its cells have been filled and handed to R for writing, so that
// they may differ from its links.
bool is_filled(SEXP x);

// Registers the class; called once when the package's library is loaded.
void register_compact_web(DllInfo* dll);

}  // namespace vandrel::r
