// compare(): the library's null comparison (run/compare.hpp) with R's
// arguments, its table as the columns of a data frame. Nothing here
// decides anything the command line decides differently: the table takes
// the command line's form (one row per measure with only the assembly null
// tested two-sided, else one per null model and measure with null_model
// first and p last), and a refusal that the command line words itself is
// worded so here, with R's argument names.

#include <Rcpp.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "compact_web.hpp"
#include "vandrel/run/compare.hpp"
#include "vandrel/run/errors.hpp"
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

bool asks(const run::CompareRequest& r, run::NullChoice m) {
  return std::find(r.null_models.begin(), r.null_models.end(), m) != r.null_models.end();
}

// The models as the command line takes --null-model (each element a word
// or a comma list of words, every model once, in the order given), the
// alternative and curveball's trades, with the command line's refusals.
void choose_nulls(run::CompareRequest& r, const Rcpp::CharacterVector& null_models, SEXP burn_in, SEXP thin,
                  const std::string& alternative) {
  r.null_models.clear();
  const std::string prefix = "null model: ";
  for (R_xlen_t k = 0; k < null_models.size(); ++k) {
    std::vector<run::NullChoice> more;
    try {
      more = run::parse_null_choices(std::string(null_models[k]));
    } catch (const run::UsageError& e) {
      std::string what = e.what();
      if (what.starts_with(prefix)) what.erase(0, prefix.size());
      throw std::invalid_argument("null_model: " + what);
    }
    for (const run::NullChoice m : more) {
      if (asks(r, m))
        throw std::invalid_argument("null_model: " + std::string(run::null_choice_name(m)) + " asked for twice");
      r.null_models.push_back(m);
    }
  }
  if (r.null_models.empty()) throw std::invalid_argument("null_model: none asked for");
  const auto side = analysis::parse_alternative(alternative);
  if (!side) throw std::invalid_argument("alternative: expected two-sided, greater or less, got \"" + alternative + "\"");
  r.alternative = *side;
  if (!Rf_isNull(burn_in)) r.burn_in = static_cast<std::int64_t>(Rcpp::as<double>(burn_in));
  if (!Rf_isNull(thin)) r.thin = static_cast<std::int64_t>(Rcpp::as<double>(thin));
  if (!asks(r, run::NullChoice::curveball) && (r.burn_in || r.thin))
    throw std::invalid_argument(std::string(r.burn_in ? "burn_in" : "thin") +
                                " sets the curveball chain's trades, and curveball is not among the null_model models");
  if (!asks(r, run::NullChoice::assembly) && r.L)
    throw std::invalid_argument("L sets the links of the assembly null's replicates, and assembly is not among the "
                                "null_model models");
}

// One model's rows appended to the table's columns; `alternative`: its
// null_model column and p as well (the table of several).
void append_rows(std::vector<std::vector<double>>& stats, std::vector<std::string>& models,
                 std::vector<std::string>& measures, std::vector<double>& p, const run::ModelComparison& mc,
                 const analysis::Alternative* alternative) {
  const auto table = mc.comparison.table();
  const auto columns = analysis::statistic_columns();
  for (std::size_t k = 0; k < table.size(); ++k) {
    measures.push_back(mc.comparison.columns()[k]);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const std::optional<double> v = columns[c].value(table[k]);
      stats[c].push_back(v ? *v : NA_REAL);
    }
    if (alternative) {
      models.emplace_back(run::null_choice_name(mc.model));
      const std::optional<double> v = analysis::p_value(table[k], *alternative);
      p.push_back(v ? *v : NA_REAL);
    }
  }
}

Rcpp::List null_values(const analysis::NullComparison& comparison) {
  const auto& measures = comparison.columns();
  Rcpp::List null(measures.size());
  Rcpp::CharacterVector names(measures.size());
  for (std::size_t k = 0; k < measures.size(); ++k) {
    names[static_cast<R_xlen_t>(k)] = measures[k];
    const auto values = comparison.values(k);
    Rcpp::NumericVector v(values.size());
    for (std::size_t j = 0; j < values.size(); ++j) v[static_cast<R_xlen_t>(j)] = values[j] ? *values[j] : NA_REAL;
    null[static_cast<R_xlen_t>(k)] = v;
  }
  null.names() = names;
  return null;
}

}  // namespace

// web: a matrix, or the path of a file read as `vandrel compare FILE`
// reads it with `read` = list(format, header, P, A).
// [[Rcpp::export]]
Rcpp::List cpp_compare(SEXP web, SEXP read, int replicates, SEXP T, std::string libc, double jobs, SEXP links,
                       bool counts, Rcpp::CharacterVector null_models, SEXP burn_in, SEXP thin,
                       std::string alternative) {
  run::CompareRequest request;
  request.name = "web";
  request.replicates = replicates;
  if (!Rf_isNull(T)) request.seed = static_cast<std::int64_t>(Rcpp::as<double>(T));
  request.flavour = libc == "windows" ? LibcFlavour::windows : LibcFlavour::gnu;
  request.jobs = static_cast<unsigned>(jobs);
  if (!Rf_isNull(links)) request.L = Rcpp::as<int>(links);
  request.counts = counts;
  choose_nulls(request, null_models, burn_in, thin, alternative);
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
    if (!Rf_isNull(read)) {
      const Rcpp::List options(read);
      const std::string path = Rcpp::as<std::string>(web);
      const std::string format = Rcpp::as<std::string>(options["format"]);
      analysis::ReadOptions ro;
      const auto f = analysis::parse_format(format);
      if (!f) throw std::invalid_argument("format: expected detect, edge-list, pairs or matrix, got \"" + format + "\"");
      ro.format = *f;
      if (!Rf_isNull(options["header"])) ro.header = Rcpp::as<bool>(options["header"]);
      if (!Rf_isNull(options["P"])) request.P = Rcpp::as<int>(options["P"]);
      if (!Rf_isNull(options["A"])) request.A = Rcpp::as<int>(options["A"]);
      request.name = path;
      compared.emplace(run::compare_file(path, ro, request).result);
    } else if (made_by_vandrel(web)) {
      compared.emplace(run::compare_network(r::edges_in_file_order(web).view(), request));
    } else {
      compared.emplace(run::compare_cells(cells_of(web).web(), request));
    }
  } catch (const run::Stopped&) {
    throw Rcpp::internal::InterruptedException();
  }
  const run::CompareResult& result = *compared;

  const bool one = result.one_null_form();
  const analysis::Alternative* side = one ? nullptr : &result.alternative;
  const auto columns = analysis::statistic_columns();
  std::vector<std::vector<double>> stats(columns.size());
  std::vector<std::string> models, measures;
  std::vector<double> p;
  Rcpp::List null, chains;
  Rcpp::CharacterVector names;
  for (const run::ModelComparison& mc : result.comparisons) {
    append_rows(stats, models, measures, p, mc, side);
    const std::string name(run::null_choice_name(mc.model));
    null.push_back(null_values(mc.comparison), name);
    if (mc.model == run::NullChoice::curveball)
      chains.push_back(Rcpp::NumericVector::create(Rcpp::_["burn_in"] = static_cast<double>(mc.burn_in),
                                                   Rcpp::_["thin"] = static_cast<double>(mc.thin)),
                       name);
  }
  Rcpp::List out;
  if (!one) out.push_back(Rcpp::wrap(models), "null_model");
  out.push_back(Rcpp::wrap(measures), "measure");
  for (std::size_t c = 0; c < columns.size(); ++c) out.push_back(Rcpp::wrap(stats[c]), std::string(columns[c].name));
  if (!one) out.push_back(Rcpp::wrap(p), "p");
  return Rcpp::List::create(Rcpp::_["table"] = out, Rcpp::_["null"] = null, Rcpp::_["chains"] = chains,
                            Rcpp::_["sizes"] = Rcpp::IntegerVector::create(result.plan.P, result.plan.A, result.plan.L),
                            Rcpp::_["seed"] = static_cast<double>(result.seed),
                            Rcpp::_["command"] = run::null_command(result),
                            Rcpp::_["alternative"] = std::string(analysis::alternative_name(result.alternative)),
                            Rcpp::_["one_null_form"] = one);
}
