#include "compact_web.hpp"

#include <R_ext/Altrep.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "vector_memory.hpp"

namespace vandrel::r {

namespace {

R_altrep_class_t web_class;

// data1: an external pointer owning the CompactWeb; data2: the filled
// cells, R_NilValue until the first access to the whole block.
CompactWeb& web_of(SEXP x) { return *static_cast<CompactWeb*>(R_ExternalPtrAddr(R_altrep_data1(x))); }

void free_web(SEXP pointer) {
  delete static_cast<CompactWeb*>(R_ExternalPtrAddr(pointer));
  R_ClearExternalPtr(pointer);
}

R_xlen_t cells_of(const CompactWeb& w) { return static_cast<R_xlen_t>(w.P) * w.A; }

SEXP filled(SEXP x) {
  SEXP cells = R_altrep_data2(x);
  if (cells != R_NilValue) return cells;
  const CompactWeb& w = web_of(x);
  Block block;
  bool no_room = false;
  try {
    block = block_for(INTSXP, cells_of(w), true);
    fill_cells(block.data<int>(), true, w.P, w.A, w.offsets, w.partners);
  } catch (const std::bad_alloc&) {
    no_room = true;
  }
  // R's error leaves this frame at once: nothing of C++ may be left in it.
  if (no_room) {
    block = Block();
    Rf_error("not enough memory for the %d x %d cells of this network", w.P, w.A);
  }
  cells = PROTECT(vector_of(std::move(block)));
  R_set_altrep_data2(x, cells);
  UNPROTECT(1);
  return cells;
}

R_xlen_t length_method(SEXP x) { return cells_of(web_of(x)); }

void* dataptr_method(SEXP x, Rboolean writeable) {
  if (writeable) web_of(x).written = true;
  return DATAPTR(filled(x));
}

const void* dataptr_or_null_method(SEXP x) {
  const SEXP cells = R_altrep_data2(x);
  return cells == R_NilValue ? nullptr : DATAPTR(cells);
}

// One cell without filling the block: the customer's links to the supplier.
int elt_method(SEXP x, R_xlen_t k) {
  const SEXP cells = R_altrep_data2(x);
  if (cells != R_NilValue) return INTEGER(cells)[k];
  const CompactWeb& w = web_of(x);
  const auto i = static_cast<std::size_t>(k % w.P);
  const auto node = static_cast<std::int32_t>(k / w.P) + w.P + 1;
  return static_cast<int>(std::count(w.partners.begin() + w.offsets[i], w.partners.begin() + w.offsets[i + 1], node));
}

R_xlen_t get_region_method(SEXP x, R_xlen_t start, R_xlen_t size, int* out) {
  const SEXP cells = filled(x);
  const R_xlen_t n = std::min(size, XLENGTH(cells) - start);
  std::copy_n(INTEGER(cells) + start, n, out);
  return n;
}

// A copy shares the links, which never change, and copies the cells,
// which may be written (R copies a matrix as soon as an attribute is set
// on it, as grow() does). Either one handed out for writing marks the
// shared links as no longer alone to be trusted.
SEXP duplicate_method(SEXP x, Rboolean) {
  SEXP cells = R_altrep_data2(x);
  if (cells != R_NilValue) cells = Rf_duplicate(cells);
  PROTECT(cells);
  SEXP copy = R_new_altrep(web_class, R_altrep_data1(x), cells);
  UNPROTECT(1);
  return copy;
}

int no_na_method(SEXP) { return 1; }

Rboolean inspect_method(SEXP x, int, int, int, void (*)(SEXP, int, int, int)) {
  const CompactWeb& w = web_of(x);
  Rprintf(" vandrel web %d x %d, %lld links%s\n", w.P, w.A, static_cast<long long>(w.partners.size()),
          R_altrep_data2(x) == R_NilValue ? "" : ", cells filled");
  return TRUE;
}

}  // namespace

void fill_cells(int* cells, bool zeroed, std::int32_t P, std::int32_t A, std::span<const std::int64_t> offsets,
                std::span<const std::int32_t> partners) {
  if (!zeroed) std::memset(cells, 0, sizeof(int) * static_cast<std::size_t>(P) * static_cast<std::size_t>(A));
  // Supplier node P + s is column s, from cell (s - 1) * P on.
  for (std::int32_t i = 0; i < P; ++i) {
    for (auto k = offsets[static_cast<std::size_t>(i)]; k < offsets[static_cast<std::size_t>(i) + 1]; ++k) {
      ++cells[static_cast<std::ptrdiff_t>(partners[static_cast<std::size_t>(k)] - P - 1) * P + i];
    }
  }
}

SEXP compact_matrix(std::unique_ptr<CompactWeb> web, SEXP cells) {
  const std::int32_t P = web->P, A = web->A;
  PROTECT(cells);
  SEXP pointer = PROTECT(R_MakeExternalPtr(web.release(), R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(pointer, free_web, TRUE);
  SEXP x = PROTECT(R_new_altrep(web_class, pointer, cells));
  SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
  INTEGER(dim)[0] = P;
  INTEGER(dim)[1] = A;
  Rf_setAttrib(x, R_DimSymbol, dim);
  UNPROTECT(4);
  return x;
}

const CompactWeb* compact_of(SEXP x) {
  if (!ALTREP(x) || !R_altrep_inherits(x, web_class)) return nullptr;
  return &web_of(x);
}

bool is_filled(SEXP x) { return R_altrep_data2(x) != R_NilValue && web_of(x).written; }

void register_compact_web(DllInfo* dll) {
  learn_vector_layout();
  web_class = R_make_altinteger_class("vandrel_web", "vandrel", dll);
  R_set_altrep_Length_method(web_class, length_method);
  R_set_altrep_Duplicate_method(web_class, duplicate_method);
  R_set_altrep_Inspect_method(web_class, inspect_method);
  R_set_altvec_Dataptr_method(web_class, dataptr_method);
  R_set_altvec_Dataptr_or_null_method(web_class, dataptr_or_null_method);
  R_set_altinteger_Elt_method(web_class, elt_method);
  R_set_altinteger_Get_region_method(web_class, get_region_method);
  R_set_altinteger_No_NA_method(web_class, no_na_method);
}

}  // namespace vandrel::r

// [[Rcpp::init]]
void vandrel_register_classes(DllInfo* dll) { vandrel::r::register_compact_web(dll); }
