#pragma once
// Where an observed network's measures fall among those of null-model
// replicates: one row per measure with the observed value, the null's
// mean, standard deviation and quantiles, z, and rank-based p-values.
//
// Definitions, for N null values x_1..x_N (replicates where the measure
// is undefined are left out, and N counts the others):
//   mean      sum x / N, summed in replicate order;
//   sd        sqrt(sum (x - mean)^2 / (N - 1)), the sample standard
//             deviation; empty when N < 2;
//   z         (observed - mean) / sd; empty when sd is empty or 0;
//   at_or_above  (k_ge + 1) / (N + 1), k_ge = #{x >= observed};
//   at_or_below  (k_le + 1) / (N + 1), k_le = #{x <= observed};
//   p_two_sided  min(1, (2 min(k_ge, k_le) + 1) / (N + 1));
//   quantiles (2.5, 50, 97.5 %) by linear interpolation between order
//             statistics: with x sorted, h = 1 + (N - 1) p, the value is
//             x_floor(h) + (h - floor(h)) (x_ceil(h) - x_floor(h)),
//             computed as (1 - f) x_lo + f x_hi (R's quantile type 7).
// Every entry that needs the observed value is empty when it is; every
// entry is empty when N = 0.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vandrel/analysis/measures.hpp"

namespace vandrel::analysis {

struct NullStatistics {
  std::optional<double> observed;
  std::int64_t replicates = 0;  // N: null values present
  std::optional<double> mean, sd, z;
  std::optional<double> at_or_above, at_or_below, p_two_sided;
  std::optional<double> q025, q50, q975;
};

// The statistics of one measure; `null` in replicate order, an empty
// entry for a replicate where the measure is undefined.
NullStatistics null_statistics(std::optional<double> observed, std::span<const std::optional<double>> null);

// The type 7 quantile of sorted values at probability p (0..1); empty
// for no values.
std::optional<double> quantile(std::span<const double> sorted, double p);

// A measure of NetworkMeasures by name, for tables that list them.
struct MeasureColumn {
  std::string_view name;
  std::optional<double> (*value)(const NetworkMeasures&);
};

// The measures a comparison reports, in table order: every measure of the
// summary except the fixed sizes P and A and the columns only a run knows.
std::span<const MeasureColumn> compared_measures();

// Gathers the null values of every compared measure, replicate by
// replicate, and gives the table against an observed network.
class NullComparison {
 public:
  explicit NullComparison(const NetworkMeasures& observed);
  // Adds the next replicate's measures (in replicate order).
  void add(const NetworkMeasures& replicate);
  std::int64_t replicates() const { return count_; }
  const NetworkMeasures& observed() const { return observed_; }
  // One entry per compared_measures(), in that order.
  std::vector<NullStatistics> table() const;
  // The null values of measure k of compared_measures(), in replicate order.
  std::span<const std::optional<double>> values(std::size_t k) const { return values_[k]; }

 private:
  NetworkMeasures observed_;
  std::int64_t count_ = 0;
  std::vector<std::vector<std::optional<double>>> values_;
};

// The columns of the comparison table after "measure" (the measure's
// name), in table order: observed, replicates, null_mean, null_sd, z,
// at_or_above, at_or_below, p_two_sided, q2.5, q50, q97.5. Every face
// (the CSV and JSON of the command line, the Python and R tables) lists
// these and no other. `count` marks the one whole-number column
// (replicates), which is never empty.
struct StatisticColumn {
  std::string_view name;
  bool count;
  std::optional<double> (*value)(const NullStatistics&);
};
std::span<const StatisticColumn> statistic_columns();

// The table as CSV: a header line, then one line per measure with the
// columns "measure" and statistic_columns(); undefined entries empty;
// reals in shortest round-trip form, as the summary writes them.
std::string comparison_csv(const NullComparison& comparison);

// The picture of a comparison, as an SVG document: one panel per compared
// measure, each a histogram of the null values (one bar per whole number
// when the values are whole and span at most 60, else about sqrt(N)
// bars, 10 to 40, over the range of the null and the observed value)
// with the observed value marked by a red line and labelled, the measure
// under the x axis, "replicates" beside the y axis, and z in the panel's
// title. `title` heads the picture (the sizes and N, say).
std::string comparison_svg(const NullComparison& comparison, std::string_view title);
// Writes comparison_svg() to a file; throws std::runtime_error on failure.
void write_comparison_svg(const std::filesystem::path& path, const NullComparison& comparison,
                          std::string_view title);

}  // namespace vandrel::analysis
