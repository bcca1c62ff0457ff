// The measures of `vandrel summarize` for an incidence matrix.

#include <Rcpp.h>

#include <optional>
#include <string>
#include <vector>

#include "vandrel/analysis/measure_set.hpp"
#include "vandrel/analysis/measures.hpp"
#include "webs.hpp"

using namespace vandrel;

namespace {

double value(std::int64_t v) { return static_cast<double>(v); }
template <class T>
double value(const std::optional<T>& v) {
  return v ? static_cast<double>(*v) : NA_REAL;
}

}  // namespace

// [[Rcpp::export]]
Rcpp::NumericVector cpp_measures(SEXP web) {
  const analysis::EdgeList e = r::edges_of(web);
  const analysis::NetworkMeasures m = analysis::measure(e.view());
  // The columns of `vandrel summarize`, in its order; the two that only a
  // run knows are NA, as summarize leaves them empty.
  Rcpp::NumericVector v = Rcpp::NumericVector::create(
      Rcpp::_["P"] = m.P, Rcpp::_["A"] = m.A, Rcpp::_["links"] = value(m.links),
      Rcpp::_["distinct_pairs"] = value(m.distinct_pairs), Rcpp::_["repeated_links"] = value(m.repeated_links),
      Rcpp::_["linked_customers"] = value(m.linked_customers),
      Rcpp::_["linked_suppliers"] = value(m.linked_suppliers), Rcpp::_["connectance"] = value(m.connectance),
      Rcpp::_["mean_customer_degree"] = value(m.mean_customer_degree),
      Rcpp::_["max_customer_degree"] = value(m.max_customer_degree),
      Rcpp::_["mean_supplier_degree"] = value(m.mean_supplier_degree),
      Rcpp::_["max_supplier_degree"] = value(m.max_supplier_degree), Rcpp::_["nodf"] = value(m.nodf),
      Rcpp::_["new_supplier_share"] = NA_REAL, Rcpp::_["capped_customers"] = NA_REAL,
      Rcpp::_["nodf_rows"] = value(m.nodf_rows), Rcpp::_["nodf_columns"] = value(m.nodf_columns),
      Rcpp::_["sd_customer_degree"] = value(m.sd_customer_degree),
      Rcpp::_["sd_supplier_degree"] = value(m.sd_supplier_degree));
  return v;
}

// The columns of a chosen list of measures (measure_set.hpp), in its
// order, NA where empty. A matrix holds counts, so the weighted measures
// read its cells.
// [[Rcpp::export]]
Rcpp::NumericVector cpp_chosen_measures(SEXP web, std::string list) {
  const analysis::MeasureSet set = analysis::MeasureSet::parse(list);
  const analysis::EdgeList e = r::edges_of(web);
  std::optional<analysis::CountWeb> counts;
  if (set.needs_counts()) counts = analysis::count_web(e.view());
  const std::vector<std::optional<double>> values = set.evaluate({e.view(), counts ? &*counts : nullptr});
  const auto& columns = set.columns();
  Rcpp::NumericVector v(columns.size());
  Rcpp::CharacterVector names(columns.size());
  for (std::size_t k = 0; k < columns.size(); ++k) {
    v[k] = values[k] ? *values[k] : NA_REAL;
    names[k] = columns[k].name;
  }
  v.attr("names") = names;
  return v;
}
