/*
 * Sets the measures of an observed network against the same measures of null-model replicates and
 * writes the outcome as CSV. A NullComparison takes the observed values first, then one row of
 * values per replicate through add(); table() hands each measure's collected values to
 * null_statistics, and the CSV writers format what comes back. Two constant tables, one of
 * measures and one of statistics, fix the names, the order and the getters, so headers and values
 * are produced by walking the same list. A value that cannot be computed travels as an empty
 * optional and ends as an empty CSV field.
 */
#include "vandrel/analysis/comparison.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vandrel::analysis {

namespace {

// Widens an optional measure to double and keeps an empty one empty, so integer and fractional
// measures fit one value type.
template <typename T>
std::optional<double> real(const std::optional<T>& v) {
  if (!v) return std::nullopt;
  return static_cast<double>(*v);
}

// The order here is the column order: compared_default takes the names and compared_values the
// numbers from this table, matched by position only.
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

// The flag in the middle marks a count, which statistics_fields prints as an integer rather than
// through real_text.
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

std::string_view alternative_name(Alternative alternative) {
  switch (alternative) {
    case Alternative::greater: return "greater";
    case Alternative::less: return "less";
    case Alternative::two_sided: break;
  }
  return "two-sided";
}

// Tries each alternative's own name, so the accepted words cannot drift from those
// alternative_name gives; the match is exact, case included.
std::optional<Alternative> parse_alternative(std::string_view word) {
  for (const Alternative a : {Alternative::two_sided, Alternative::greater, Alternative::less})
    if (alternative_name(a) == word) return a;
  return std::nullopt;
}

// Picks among p-values already computed by null_statistics; empty when there was no observed value
// or no defined replicate.
std::optional<double> p_value(const NullStatistics& s, Alternative alternative) {
  switch (alternative) {
    case Alternative::greater: return s.at_or_above;
    case Alternative::less: return s.at_or_below;
    case Alternative::two_sided: break;
  }
  return s.p_two_sided;
}

std::vector<std::optional<double>> compared_values(const NetworkMeasures& m) {
  std::vector<std::optional<double>> out;
  out.reserve(std::size(kCompared));
  for (const MeasureColumn& c : kCompared) out.push_back(c.value(m));
  return out;
}

// The evaluator ignores the count web and works from the view alone; its values come in the order
// of the names pushed above it.
MeasureList compared_default() {
  MeasureList list;
  for (const MeasureColumn& c : kCompared) list.columns.emplace_back(c.name);
  list.evaluate = [](const NetworkView& view, const CountWeb*) { return compared_values(measure(view)); };
  list.summary_columns = true;
  return list;
}

std::span<const StatisticColumn> statistic_columns() { return kStatistics; }

// Linear interpolation between the two order statistics around position 1 + (n - 1) p. The input
// must be in increasing order and p within 0..1, or the position falls outside the data. With n =
// 5 and p = 0.025 the position is 1.1, giving 0.9 times the first value plus 0.1 times the second.
std::optional<double> quantile(std::span<const double> sorted, double p) {
  if (sorted.empty()) return std::nullopt;
  // 1-based positions as R computes them, so the values agree to the bit.
  const double index = 1.0 + static_cast<double>(sorted.size() - 1) * p;
  const double lo = std::floor(index);
  const double hi = std::ceil(index);
  const double at_lo = sorted[static_cast<std::size_t>(lo) - 1];
  const double at_hi = sorted[static_cast<std::size_t>(hi) - 1];
  // A whole position, or two equal neighbours, returns the stored value itself, free of rounding
  // from the weighted sum.
  if (!(index > lo) || at_hi == at_lo) return at_lo;
  const double h = index - lo;
  return (1.0 - h) * at_lo + h * at_hi;
}

// Replicates where the measure is undefined are dropped first, so the reported replicate count is
// that of the defined values and may differ between measures of one comparison. With none left,
// only the observed value and the zero count are filled in.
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
  // A null that holds a measure fixed (the links of r00, the degrees of
  // curveball) has that value for mean and no spread, not the rounding
  // of N additions of a fraction.
  const bool constant = std::all_of(x.begin(), x.end(), [&](double v) { return v == x.front(); });
  const double mean = constant ? x.front() : sum / static_cast<double>(N);
  s.mean = mean;
  // The divisor N - 1 needs at least two values; a single replicate leaves sd, and with it z,
  // empty.
  if (N >= 2) {
    // Two passes: the squares of deviations, not of values, so that a
    // null with a large mean and a small spread keeps its digits.
    double squares = 0.0;
    for (const double v : x) squares += (v - mean) * (v - mean);
    s.sd = std::sqrt(squares / static_cast<double>(N - 1));
  }
  if (observed) {
    // Without spread there is no scale to divide by, so z stays empty instead of becoming infinite
    // or NaN.
    if (s.sd && *s.sd > 0.0) s.z = (*observed - mean) / *s.sd;
    const auto at_or_above = std::count_if(x.begin(), x.end(), [&](double v) { return v >= *observed; });
    const auto at_or_below = std::count_if(x.begin(), x.end(), [&](double v) { return v <= *observed; });
    // The observed web counts as one more draw, so no p-value is ever 0. With N = 99 and 4
    // replicates at or above the observed value, at_or_above is 5 / 100 = 0.05; if 4 is also the
    // smaller tail, the two-sided value is (2 * 4 + 1) / 100 = 0.09. Ties count in both tails, so
    // the doubled tail can pass 1 and is capped.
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

// values_ is sized from the member columns_, since the parameter has been moved from by then;
// columns_ must therefore stay declared before values_ in the class.
NullComparison::NullComparison(std::vector<std::string> columns, std::vector<std::optional<double>> observed)
    : columns_(std::move(columns)), observed_values_(std::move(observed)), values_(columns_.size()) {
  if (observed_values_.size() != columns_.size())
    throw std::invalid_argument("a comparison of " + std::to_string(columns_.size()) + " measures got " +
                                std::to_string(observed_values_.size()) + " observed values");
}

NullComparison::NullComparison(const NetworkMeasures& observed)
    : NullComparison(compared_default().columns, compared_values(observed)) {
  observed_ = observed;
}

// The size is checked before anything is stored, so a refused replicate leaves the comparison
// unchanged. Empty values are stored too, which keeps index r the same replicate in every column.
void NullComparison::add(std::span<const std::optional<double>> replicate) {
  if (replicate.size() != columns_.size())
    throw std::invalid_argument("a comparison of " + std::to_string(columns_.size()) + " measures got a replicate of " +
                                std::to_string(replicate.size()) + " values");
  for (std::size_t k = 0; k < columns_.size(); ++k) values_[k].push_back(replicate[k]);
  ++count_;
}

void NullComparison::add(const NetworkMeasures& replicate) { add(compared_values(replicate)); }

// Computed afresh from the stored values at each call, so callers keep the result in a local
// rather than calling it per row.
std::vector<NullStatistics> NullComparison::table() const {
  std::vector<NullStatistics> out;
  out.reserve(columns_.size());
  for (std::size_t k = 0; k < columns_.size(); ++k) out.push_back(null_statistics(observed_values_[k], values_[k]));
  return out;
}

namespace {

// Puts a comma before every field, so the caller must already have written the row's first field.
void statistics_fields(std::string& out, const NullStatistics& s) {
  for (const StatisticColumn& c : statistic_columns()) {
    out += ',';
    const std::optional<double> v = c.value(s);
    // A count is written as the integer it is (the replicates: at most 10^9, exact in a double).
    if (v) out += c.count ? std::to_string(static_cast<std::int64_t>(*v)) : real_text(*v);
  }
}

}  // namespace

std::string comparison_csv(const NullComparison& comparison) {
  std::string out = "measure";
  for (const StatisticColumn& c : statistic_columns()) (out += ',') += c.name;
  out += '\n';
  const auto table = comparison.table();
  for (std::size_t k = 0; k < table.size(); ++k) {
    out += csv_field(comparison.columns()[k]);
    statistics_fields(out, table[k]);
    out += '\n';
  }
  return out;
}

// The closing p column repeats whichever p-value the alternative selects from the statistics
// before it. Each entry's comparison pointer must be non-null.
std::string comparisons_csv(std::span<const NamedComparison> comparisons, Alternative alternative) {
  std::string out = "null_model,measure";
  for (const StatisticColumn& c : statistic_columns()) (out += ',') += c.name;
  out += ",p\n";
  for (const NamedComparison& named : comparisons) {
    const auto table = named.comparison->table();
    for (std::size_t k = 0; k < table.size(); ++k) {
      out += csv_field(named.null_model);
      out += ',';
      out += csv_field(named.comparison->columns()[k]);
      statistics_fields(out, table[k]);
      out += ',';
      if (const auto p = p_value(table[k], alternative)) out += real_text(*p);
      out += '\n';
    }
  }
  return out;
}

// One row per replicate, numbered from `first`: with first = 101 and three replicates the rows
// read 101, 102, 103. The header takes its measure names from the first comparison alone, so the
// others must hold the same columns in the same order for their values to sit under the right
// names.
std::string null_values_csv(std::span<const NamedComparison> comparisons, std::int64_t first) {
  std::string out = "null_model,replicate";
  if (!comparisons.empty())
    for (const std::string& name : comparisons.front().comparison->columns()) (out += ',') += csv_field(name);
  out += '\n';
  for (const NamedComparison& named : comparisons) {
    const NullComparison& c = *named.comparison;
    for (std::int64_t r = 0; r < c.replicates(); ++r) {
      out += csv_field(named.null_model);
      out += ',';
      out += std::to_string(first + r);
      for (std::size_t k = 0; k < c.columns().size(); ++k) {
        out += ',';
        if (const auto v = c.values(k)[static_cast<std::size_t>(r)]) out += real_text(*v);
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace vandrel::analysis
