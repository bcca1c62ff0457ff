#include "vandrel/analysis/comparison.hpp"

#include <algorithm>
#include <cmath>

namespace vandrel::analysis {

namespace {

template <typename T>
std::optional<double> real(const std::optional<T>& v) {
  if (!v) return std::nullopt;
  return static_cast<double>(*v);
}

constexpr MeasureColumn kCompared[] = {
    {"links", [](const NetworkMeasures& m) { return real(std::optional{m.links}); }},
    {"distinct_pairs", [](const NetworkMeasures& m) { return real(std::optional{m.distinct_pairs}); }},
    {"repeated_links", [](const NetworkMeasures& m) { return real(std::optional{m.repeated_links}); }},
    {"linked_customers", [](const NetworkMeasures& m) { return real(std::optional{m.linked_customers}); }},
    {"linked_suppliers", [](const NetworkMeasures& m) { return real(std::optional{m.linked_suppliers}); }},
    {"connectance", [](const NetworkMeasures& m) { return m.connectance; }},
    {"mean_customer_degree", [](const NetworkMeasures& m) { return m.mean_customer_degree; }},
    {"max_customer_degree", [](const NetworkMeasures& m) { return real(m.max_customer_degree); }},
    {"sd_customer_degree", [](const NetworkMeasures& m) { return m.sd_customer_degree; }},
    {"mean_supplier_degree", [](const NetworkMeasures& m) { return m.mean_supplier_degree; }},
    {"max_supplier_degree", [](const NetworkMeasures& m) { return real(m.max_supplier_degree); }},
    {"sd_supplier_degree", [](const NetworkMeasures& m) { return m.sd_supplier_degree; }},
    {"nodf", [](const NetworkMeasures& m) { return m.nodf; }},
    {"nodf_rows", [](const NetworkMeasures& m) { return m.nodf_rows; }},
    {"nodf_columns", [](const NetworkMeasures& m) { return m.nodf_columns; }},
};

constexpr StatisticColumn kStatistics[] = {
    {"observed", false, [](const NullStatistics& s) { return s.observed; }},
    {"replicates", true, [](const NullStatistics& s) { return std::optional{static_cast<double>(s.replicates)}; }},
    {"null_mean", false, [](const NullStatistics& s) { return s.mean; }},
    {"null_sd", false, [](const NullStatistics& s) { return s.sd; }},
    {"z", false, [](const NullStatistics& s) { return s.z; }},
    {"at_or_above", false, [](const NullStatistics& s) { return s.at_or_above; }},
    {"at_or_below", false, [](const NullStatistics& s) { return s.at_or_below; }},
    {"p_two_sided", false, [](const NullStatistics& s) { return s.p_two_sided; }},
    {"q2.5", false, [](const NullStatistics& s) { return s.q025; }},
    {"q50", false, [](const NullStatistics& s) { return s.q50; }},
    {"q97.5", false, [](const NullStatistics& s) { return s.q975; }},
};

}  // namespace

std::span<const MeasureColumn> compared_measures() { return kCompared; }

std::span<const StatisticColumn> statistic_columns() { return kStatistics; }

std::optional<double> quantile(std::span<const double> sorted, double p) {
  if (sorted.empty()) return std::nullopt;
  // 1-based positions as R computes them, so the values agree to the bit.
  const double index = 1.0 + static_cast<double>(sorted.size() - 1) * p;
  const double lo = std::floor(index);
  const double hi = std::ceil(index);
  const double at_lo = sorted[static_cast<std::size_t>(lo) - 1];
  const double at_hi = sorted[static_cast<std::size_t>(hi) - 1];
  if (!(index > lo) || at_hi == at_lo) return at_lo;
  const double h = index - lo;
  return (1.0 - h) * at_lo + h * at_hi;
}

NullStatistics null_statistics(std::optional<double> observed, std::span<const std::optional<double>> null) {
  NullStatistics s;
  s.observed = observed;
  std::vector<double> x;
  x.reserve(null.size());
  for (const auto& v : null)
    if (v) x.push_back(*v);
  const auto N = static_cast<std::int64_t>(x.size());
  s.replicates = N;
  if (N == 0) return s;

  double sum = 0.0;
  for (const double v : x) sum += v;
  const double mean = sum / static_cast<double>(N);
  s.mean = mean;
  if (N >= 2) {
    // Two passes: the squares of deviations, not of values, so that a
    // null with a large mean and a small spread keeps its digits.
    double squares = 0.0;
    for (const double v : x) squares += (v - mean) * (v - mean);
    s.sd = std::sqrt(squares / static_cast<double>(N - 1));
  }
  if (observed) {
    if (s.sd && *s.sd > 0.0) s.z = (*observed - mean) / *s.sd;
    const auto at_or_above = std::count_if(x.begin(), x.end(), [&](double v) { return v >= *observed; });
    const auto at_or_below = std::count_if(x.begin(), x.end(), [&](double v) { return v <= *observed; });
    const double n1 = static_cast<double>(N + 1);
    s.at_or_above = static_cast<double>(at_or_above + 1) / n1;
    s.at_or_below = static_cast<double>(at_or_below + 1) / n1;
    s.p_two_sided = std::min(1.0, static_cast<double>(2 * std::min(at_or_above, at_or_below) + 1) / n1);
  }
  std::sort(x.begin(), x.end());
  s.q025 = quantile(x, 0.025);
  s.q50 = quantile(x, 0.5);
  s.q975 = quantile(x, 0.975);
  return s;
}

NullComparison::NullComparison(const NetworkMeasures& observed)
    : observed_(observed), values_(compared_measures().size()) {}

void NullComparison::add(const NetworkMeasures& replicate) {
  const auto measures = compared_measures();
  for (std::size_t k = 0; k < measures.size(); ++k) values_[k].push_back(measures[k].value(replicate));
  ++count_;
}

std::vector<NullStatistics> NullComparison::table() const {
  const auto measures = compared_measures();
  std::vector<NullStatistics> out;
  out.reserve(measures.size());
  for (std::size_t k = 0; k < measures.size(); ++k)
    out.push_back(null_statistics(measures[k].value(observed_), values_[k]));
  return out;
}

std::string comparison_csv(const NullComparison& comparison) {
  std::string out = "measure";
  for (const StatisticColumn& c : statistic_columns()) (out += ',') += c.name;
  out += '\n';
  const auto measures = compared_measures();
  const auto table = comparison.table();
  for (std::size_t k = 0; k < measures.size(); ++k) {
    out += measures[k].name;
    for (const StatisticColumn& c : statistic_columns()) {
      out += ',';
      const std::optional<double> v = c.value(table[k]);
      // A count is written as the integer it is (the replicates: at most 10^9, exact in a double).
      if (v) out += c.count ? std::to_string(static_cast<std::int64_t>(*v)) : real_text(*v);
    }
    out += '\n';
  }
  return out;
}

}  // namespace vandrel::analysis
