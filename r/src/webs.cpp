/*
 * Converts between R's matrices of link counts and edge lists, in which each customer owns the
 * slice of `partners` between two neighbouring `offsets`. Reading checks the shape and the size
 * first, then passes the cells to `gather`, which is handed a way to visit them and so serves
 * dense and sparse input alike. Writing goes the other way: `compress_columns` fills blocks of
 * memory, and `dense_web` or `sparse_web` wraps them as R objects. Customers are nodes 1 to P and
 * suppliers P + 1 to P + A, so column s, counted from 0, is node P + s + 1.
 */
#include "webs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include "compact_web.hpp"
#include "vandrel/platform/memory_limit.hpp"

namespace vandrel::r {

namespace {

constexpr std::int32_t kMaxNode = std::numeric_limits<std::int32_t>::max();

[[noreturn]] void bad_cell(std::int64_t row, std::int64_t column, const std::string& found) {
  throw std::invalid_argument("web: every cell must be a link count, a whole number from 0 to 2147483647; row " +
                              std::to_string(row + 1) + ", column " + std::to_string(column + 1) + " holds " +
                              found);
}

std::string number_text(double v) {
  if (std::isnan(v)) return "NA";
  // Seventeen significant digits tell any two doubles apart, so a cell just off a whole number is
  // not reported as that whole number. The longest such text has 24 characters and fits.
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Links of one cell, refusing anything that is not a count.
std::int64_t count_of(int v, std::int64_t row, std::int64_t column, bool logical) {
  // NA has to be tested first: it is the smallest int, so a logical NA would otherwise count as
  // one link and an integer NA would be reported as -2147483648.
  if (v == NA_INTEGER) bad_cell(row, column, "NA");
  if (logical) return v != 0 ? 1 : 0;
  if (v < 0) bad_cell(row, column, std::to_string(v));
  return v;
}

std::int64_t count_of(double v, std::int64_t row, std::int64_t column, bool) {
  // Written as !(v >= 0.0) so that NaN, which fails every comparison, is refused along with the
  // negatives. Infinity falls to the upper bound and 2.5 to the comparison with its floor, 2.
  if (!(v >= 0.0) || v > kMaxNode || v != std::floor(v)) bad_cell(row, column, number_text(v));
  return static_cast<std::int64_t>(v);
}

void check_sizes(std::int64_t P, std::int64_t A) {
  // The sum is taken in 64 bits and cannot wrap here. Once it passes, P + column + 1 fits a 32-bit
  // int wherever a node number is computed.
  if (P + A > kMaxNode) {
    throw std::invalid_argument("P + A may be at most 2147483647, since nodes are numbered 1 to P + A; got P = " +
                                std::to_string(P) + ", A = " + std::to_string(A));
  }
}

// Two passes over the cells in storage order (column by column): the
// customers' degrees, then their links, so that each customer's links come
// in the order of the columns.
template <class Cells>
analysis::EdgeList gather(std::int32_t P, std::int32_t A, Cells&& for_each_cell) {
  // For P = 2, A = 2 with rows (1, 2) and (0, 1), the first pass counts degrees 3 and 1, the
  // running sum makes the offsets 0, 3, 4, and the second pass writes the partners 3, 4, 4 and 4.
  analysis::EdgeList e;
  e.P = P;
  e.A = A;
  e.offsets.assign(static_cast<std::size_t>(P) + 1, 0);
  for_each_cell([&](std::int32_t row, std::int32_t, std::int64_t c) { e.offsets[static_cast<std::size_t>(row) + 1] += c; });
  for (std::size_t i = 1; i < e.offsets.size(); ++i) e.offsets[i] += e.offsets[i - 1];
  // A few cells may ask for billions of links (matrix(2e9, 2, 2)): refused, naming them, before the allocation
  // (within half the memory, as what is made of the edge list takes about as much again).
  const auto links = static_cast<std::uint64_t>(e.offsets.back());
  // An edge list takes 4 bytes a link, so a room of 8 GiB admits up to 2^30 links. A room of 0
  // bytes skips the test.
  if (const platform::MemoryRoom room = platform::memory_room(); room.bytes != 0 && 4 * links > room.bytes / 2) {
    throw std::length_error("web: its cells add up to " + std::to_string(links) + " links, which take " +
                            platform::gibibytes(4 * links) + " as an edge list; " + room.what);
  }
  e.partners.resize(static_cast<std::size_t>(e.offsets.back()));
  // Each customer's next free place in `partners`. It is a copy because the offsets themselves
  // must stay as the slice bounds.
  std::vector<std::int64_t> next(e.offsets.begin(), e.offsets.end() - 1);
  for_each_cell([&](std::int32_t row, std::int32_t column, std::int64_t c) {
    std::int64_t& at = next[static_cast<std::size_t>(row)];
    std::fill_n(e.partners.begin() + at, c, P + column + 1);
    at += c;
  });
  return e;
}

template <class T>
analysis::EdgeList dense_edges(const T* cells, std::int32_t P, std::int32_t A, bool logical) {
  return gather(P, A, [&](auto&& take) {
    for (std::int32_t s = 0; s < A; ++s) {
      // Widened before multiplying: in a 50000 x 50000 matrix the later columns start beyond what
      // a 32-bit int can hold.
      const T* column = cells + static_cast<std::ptrdiff_t>(s) * P;
      for (std::int32_t i = 0; i < P; ++i) {
        const std::int64_t c = count_of(column[i], i, s, logical);
        if (c != 0) take(i, s, c);
      }
    }
  });
}

analysis::EdgeList sparse_edges(SEXP web) {
  const Rcpp::S4 m(web);
  const Rcpp::IntegerVector dim = m.slot("Dim");
  const Rcpp::IntegerVector row = m.slot("i");
  const Rcpp::IntegerVector start = m.slot("p");
  const Rcpp::NumericVector value = m.slot("x");
  const std::int32_t P = dim[0], A = dim[1];
  check_sizes(P, A);
  // `gather` runs this visit twice, so it must yield the same cells both times. A bad cell throws
  // in the first pass, before the partners are allocated.
  return gather(P, A, [&](auto&& take) {
    for (std::int32_t s = 0; s < A; ++s) {
      for (int k = start[s]; k < start[s + 1]; ++k) {
        const std::int64_t c = count_of(value[k], row[k], s, false);
        if (c != 0) take(row[k], s, c);
      }
    }
  });
}

}  // namespace

analysis::EdgeList edges_of(SEXP web) {
  // A compact web whose cells were never filled is answered from its stored edge list, in its
  // stored order. A filled one is read as an ordinary matrix below, since its cells may have been
  // changed.
  if (const CompactWeb* w = compact_of(web); w != nullptr && !is_filled(web)) {
    analysis::EdgeList e;
    e.P = w->P;
    e.A = w->A;
    e.offsets = w->offsets;
    e.partners = w->partners;
    return e;
  }
  if (Rf_isS4(web)) {
    if (!Rf_inherits(web, "dgCMatrix")) throw std::invalid_argument("web: expected a matrix or a dgCMatrix");
    return sparse_edges(web);
  }
  if (!Rf_isMatrix(web)) throw std::invalid_argument("web: expected a matrix of link counts");
  const std::int32_t P = Rf_nrows(web), A = Rf_ncols(web);
  check_sizes(P, A);
  switch (TYPEOF(web)) {
    case INTSXP:
      return dense_edges(INTEGER(web), P, A, false);
    case LGLSXP:
      return dense_edges(LOGICAL(web), P, A, true);
    case REALSXP:
      return dense_edges(REAL(web), P, A, false);
    default:
      throw std::invalid_argument("web: expected a numeric or logical matrix of link counts");
  }
}

namespace {

// The links of `e` in the order `given`, if `given` holds exactly every
// customer's links of `e`; `e` is left as it is otherwise (a matrix
// changed after it was made keeps the order of its columns).
void take_order(analysis::EdgeList& e, std::span<const int> given) {
  // Equal sizes also keep the offsets of `e` within `given` when the slices are cut below.
  if (given.size() != e.partners.size()) return;
  std::vector<std::int32_t> segment;
  for (std::int32_t i = 0; i < e.P; ++i) {
    const auto from = e.offsets[static_cast<std::size_t>(i)], to = e.offsets[static_cast<std::size_t>(i) + 1];
    segment.assign(given.begin() + from, given.begin() + to);
    // `gather` leaves each customer's partners ascending, so sorting a copy of the given slice is
    // enough to compare them with repeats counted: 4, 3, 4 matches 3, 4, 4.
    std::sort(segment.begin(), segment.end());
    if (!std::equal(segment.begin(), segment.end(), e.partners.begin() + from)) return;
  }
  // Reached only when every customer has matched, so a mismatch found late cannot leave `e` half
  // reordered.
  std::copy(given.begin(), given.end(), e.partners.begin());
}

}  // namespace

analysis::EdgeList edges_in_file_order(SEXP web) {
  analysis::EdgeList e = edges_of(web);
  if (const CompactWeb* w = compact_of(web)) {
    // An unfilled web needs nothing here, as `edges_of` has already copied its partners in stored
    // order.
    if (is_filled(web)) take_order(e, w->partners);
    return e;
  }
  const SEXP order = Rf_getAttrib(web, Rf_install("partners"));
  // Without the attribute this is R's NULL, whose type is not INTSXP, and the column order stands.
  if (TYPEOF(order) == INTSXP) take_order(e, {INTEGER(order), static_cast<std::size_t>(XLENGTH(order))});
  return e;
}

Rcpp::List node_dimnames(std::int32_t P, std::int32_t A) {
  Rcpp::CharacterVector rows(P), columns(A);
  char text[16];
  for (std::int32_t i = 0; i < P; ++i) {
    std::snprintf(text, sizeof text, "%d", i + 1);
    rows[i] = text;
  }
  for (std::int32_t s = 0; s < A; ++s) {
    std::snprintf(text, sizeof text, "%d", P + s + 1);
    columns[s] = text;
  }
  return Rcpp::List::create(rows, columns);
}

// Counts the entries of each column, then places them. Offsets 0, 3, 4 with partners 3, 4, 4, 4
// and P = 2 give p = 0, 1, 3, rows 0, 0, 1 and x = 1, 2, 1. It uses no R call but `block_for`,
// which any thread may make.
Columns compress_columns(std::int32_t P, std::int32_t A, std::span<const std::int64_t> offsets,
                         std::span<const std::int32_t> partners) {
  // Customers are visited in increasing order, so each column's rows come
  // out sorted; `last` remembers the latest row entered in a column, and
  // `entry` where, to add a repeated link to its entry.
  std::vector<std::int32_t> last(static_cast<std::size_t>(A), -1);
  Columns c;
  // Zeroed because it first serves as counters: column s is counted in p[s + 1], so that the
  // running sum turns p[s] into the column's start.
  c.p = block_for(INTSXP, static_cast<R_xlen_t>(A) + 1, true);
  int* const p = c.p.data<int>();
  for (std::int32_t i = 0; i < P; ++i) {
    for (auto k = offsets[static_cast<std::size_t>(i)]; k < offsets[static_cast<std::size_t>(i) + 1]; ++k) {
      const auto column = static_cast<std::size_t>(partners[static_cast<std::size_t>(k)] - P - 1);
      if (last[column] != i) {
        last[column] = i;
        ++p[column + 1];
      }
    }
  }
  for (std::size_t s = 1; s <= static_cast<std::size_t>(A); ++s) p[s] += p[s - 1];
  const R_xlen_t entries = p[A];
  c.i = block_for(INTSXP, entries, false);
  // Zeroed because links are added up in it, while each row index is written exactly once.
  c.x = block_for(REALSXP, entries, true);
  int* const rows = c.i.data<int>();
  double* const x = c.x.data<double>();
  std::vector<int> at(p, p + A);
  // Without this reset, a column linked only to customer 0 would still hold 0 from the counting
  // pass, and its entry would never be opened.
  std::fill(last.begin(), last.end(), -1);
  std::vector<int> entry(static_cast<std::size_t>(A), 0);
  for (std::int32_t i = 0; i < P; ++i) {
    for (auto k = offsets[static_cast<std::size_t>(i)]; k < offsets[static_cast<std::size_t>(i) + 1]; ++k) {
      const auto column = static_cast<std::size_t>(partners[static_cast<std::size_t>(k)] - P - 1);
      if (last[column] != i) {
        last[column] = i;
        entry[column] = at[column]++;
        rows[entry[column]] = i;
      }
      x[entry[column]] += 1.0;
    }
  }
  // Compressed columns lose the order of a customer's links, so the partners are kept beside them
  // as given.
  c.partners = block_for(INTSXP, static_cast<R_xlen_t>(partners.size()), false);
  std::copy(partners.begin(), partners.end(), c.partners.data<int>());
  return c;
}

SEXP partners_vector(std::span<const std::int32_t> partners) {
  Rcpp::IntegerVector v(partners.size());
  std::copy(partners.begin(), partners.end(), v.begin());
  return v;
}

void check_dense_size(std::int32_t P, std::int32_t A) {
  // Multiplied as doubles, since the product of two ints can overflow.
  if (static_cast<double>(P) * static_cast<double>(A) > static_cast<double>(R_XLEN_T_MAX)) {
    throw std::invalid_argument("a dense " + std::to_string(P) + " x " + std::to_string(A) +
                                " matrix has more cells than an R vector can hold; use sparse = TRUE");
  }
}

SEXP dense_web(analysis::EdgeList&& e, SEXP dimnames, Block&& cells) {
  check_dense_size(e.P, e.A);
  auto w = std::make_unique<CompactWeb>();
  w->P = e.P;
  w->A = e.A;
  w->offsets = std::move(e.offsets);
  w->partners = std::move(e.partners);
  // With no cells given the web starts unfilled, holding only its edge list. Shielded because
  // making the matrix allocates and could trigger a collection.
  Rcpp::Shield<SEXP> filled(cells.empty() ? R_NilValue : vector_of(std::move(cells)));
  Rcpp::Shield<SEXP> m(compact_matrix(std::move(w), filled));
  Rf_setAttrib(m, R_DimNamesSymbol, dimnames);
  return m;
}

SEXP sparse_web(std::int32_t P, std::int32_t A, Columns&& columns, SEXP dimnames) {
  // Made from the class's prototype and filled slot by slot: R's new()
  // would run R code and a validity check for every replicate.
  static SEXP definition = R_NilValue;
  if (definition == R_NilValue) {
    definition = R_do_MAKE_CLASS("dgCMatrix");
    // R's collector does not see a C++ static, so the definition must be preserved to outlive this
    // call.
    R_PreserveObject(definition);
  }
  Rcpp::Shield<SEXP> m(R_do_new_object(definition));
  Rcpp::Shield<SEXP> dim(Rf_allocVector(INTSXP, 2));
  INTEGER(dim)[0] = P;
  INTEGER(dim)[1] = A;
  R_do_slot_assign(m, Rf_install("Dim"), dim);
  R_do_slot_assign(m, Rf_install("Dimnames"), dimnames);
  // Each temporary shield lasts to the end of its statement, protecting the new vector until the
  // slot holds it.
  R_do_slot_assign(m, Rf_install("i"), Rcpp::Shield<SEXP>(vector_of(std::move(columns.i))));
  R_do_slot_assign(m, Rf_install("p"), Rcpp::Shield<SEXP>(vector_of(std::move(columns.p))));
  R_do_slot_assign(m, Rf_install("x"), Rcpp::Shield<SEXP>(vector_of(std::move(columns.x))));
  // The attribute that `edges_in_file_order` reads to restore the order of the links.
  Rf_setAttrib(m, Rf_install("partners"), Rcpp::Shield<SEXP>(vector_of(std::move(columns.partners))));
  return m;
}

}  // namespace vandrel::r
