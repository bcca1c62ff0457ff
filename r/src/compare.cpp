// compare(): the library's null comparison (run/compare.hpp) with R's
// arguments, its table as the columns of a data frame. Nothing here
// decides anything the command line decides differently.

#include <Rcpp.h>

#include <cmath>
#include <csignal>
#include <optional>
#include <stdexcept>
#include <vector>

#include "compact_web.hpp"
#include "vandrel/run/compare.hpp"
#include "vandrel/run/stop.hpp"
#include "webs.hpp"

using namespace vandrel;

namespace {

// A matrix cell by cell, as the library reads it: the cells that are not
// 0, column by column (R's order), NA as NaN.
struct Cells {
  std::int64_t rows = 0, columns = 0;
  std::vector<std::int64_t> row, column;
  std::vector<double> value;

  void add(std::int64_t i, std::int64_t s, double v) {
    row.push_back(i);
    column.push_back(s);
    value.push_back(v);
  }
  analysis::CellWeb web() const { return {rows, columns, row, column, value}; }
};

template <class T, class Value>
Cells dense_cells(SEXP web, const T* cells, Value&& value_of) {
  Cells c;
  c.rows = Rf_nrows(web);
  c.columns = Rf_ncols(web);
  for (std::int64_t s = 0; s < c.columns; ++s)
    for (std::int64_t i = 0; i < c.rows; ++i)
      if (const double v = value_of(cells[s * c.rows + i]); v != 0.0) c.add(i, s, v);  // NaN too
  return c;
}

Cells cells_of(SEXP web) {
  if (Rf_isS4(web)) {  // a dgCMatrix: compare.R makes every Matrix one
    const Rcpp::S4 m(web);
    const Rcpp::IntegerVector dim = m.slot("Dim"), i = m.slot("i"), p = m.slot("p");
    const Rcpp::NumericVector x = m.slot("x");
    Cells c;
    c.rows = dim[0];
    c.columns = dim[1];
    for (std::int64_t s = 0; s < c.columns; ++s)
      for (int k = p[s]; k < p[s + 1]; ++k) c.add(i[k], s, x[k]);
    return c;
  }
  const auto whole = [](int v) { return v == NA_INTEGER ? std::nan("") : static_cast<double>(v); };
  switch (TYPEOF(web)) {
    case INTSXP:
      return dense_cells(web, INTEGER(web), whole);
    case LGLSXP:
      return dense_cells(web, LOGICAL(web), whole);
    case REALSXP:
      return dense_cells(web, REAL(web), [](double v) { return v; });
    default:
      throw std::invalid_argument("web: expected a numeric or logical matrix");
  }
}

// A matrix that grow() or read_network() made is a network: its links,
// repeated ones included, as the command line reads the edge-list file.
bool made_by_vandrel(SEXP web) {
  return r::compact_of(web) != nullptr ||
         (Rf_isS4(web) && TYPEOF(Rf_getAttrib(web, Rf_install("partners"))) == INTSXP);
}

Rcpp::NumericVector column(const std::vector<analysis::NullStatistics>& table, const analysis::StatisticColumn& c) {
  Rcpp::NumericVector v(table.size());
  for (std::size_t k = 0; k < table.size(); ++k) {
    const std::optional<double> value = c.value(table[k]);
    v[static_cast<R_xlen_t>(k)] = value ? *value : NA_REAL;
  }
  return v;
}

}  // namespace

// [[Rcpp::export]]
Rcpp::List cpp_compare(SEXP web, int replicates, SEXP T, std::string libc, double jobs, SEXP links, bool counts) {
  run::CompareRequest request;
  request.name = "web";
  request.replicates = replicates;
  if (!Rf_isNull(T)) request.seed = static_cast<std::int64_t>(Rcpp::as<double>(T));
  request.flavour = libc == "windows" ? LibcFlavour::windows : LibcFlavour::gnu;
  request.jobs = static_cast<unsigned>(jobs);
  if (!Rf_isNull(links)) request.L = Rcpp::as<int>(links);
  request.counts = counts;
  // The replicates join the comparison on the R thread, which also looks
  // for an interrupt after each: it goes to the library's stop hook, and
  // the run stops after that replicate, as the command line's runs stop.
  request.committed = [](std::int64_t) {
    try {
      Rcpp::checkUserInterrupt();
    } catch (const Rcpp::internal::InterruptedException&) {
      run::request_stop(SIGINT);
    }
  };
  std::optional<run::CompareResult> compared;
  try {
    compared.emplace(made_by_vandrel(web) ? run::compare_network(r::edges_in_file_order(web).view(), request)
                                          : run::compare_cells(cells_of(web).web(), request));
  } catch (const run::Stopped&) {
    throw Rcpp::internal::InterruptedException();
  }
  const run::CompareResult& result = *compared;

  const analysis::NullComparison& comparison = result.comparisons.front().comparison;
  const auto& measures = comparison.columns();
  const std::vector<analysis::NullStatistics> table = comparison.table();
  Rcpp::CharacterVector names(measures.size());
  Rcpp::List null(measures.size());
  for (std::size_t k = 0; k < measures.size(); ++k) {
    names[static_cast<R_xlen_t>(k)] = measures[k];
    const auto values = comparison.values(k);
    Rcpp::NumericVector v(values.size());
    for (std::size_t j = 0; j < values.size(); ++j) v[static_cast<R_xlen_t>(j)] = values[j] ? *values[j] : NA_REAL;
    null[static_cast<R_xlen_t>(k)] = v;
  }
  null.names() = names;
  Rcpp::List out;
  out.push_back(names, "measure");
  for (const analysis::StatisticColumn& c : analysis::statistic_columns()) out.push_back(column(table, c), std::string(c.name));
  return Rcpp::List::create(Rcpp::_["table"] = out, Rcpp::_["null"] = null,
                            Rcpp::_["sizes"] = Rcpp::IntegerVector::create(result.plan.P, result.plan.A, result.plan.L),
                            Rcpp::_["seed"] = static_cast<double>(result.seed));
}
