#pragma once
// Where an observed network's measures fall among those of null-model
// replicates: one row per measure with the observed value, the null's
// mean, standard deviation and quantiles, z, and rank-based p-values.
//
// Definitions, for N null values x_1..x_N (replicates where the measure
// is undefined are left out, and N counts the others):
//   mean      sum x / N, summed in replicate order (x_1 when every x is
//             x_1, so that a fixed measure has sd 0 and no z);
//   sd        sqrt(sum (x - mean)^2 / (N - 1)), the sample standard
//             deviation; empty when N < 2;
//   z         (observed - mean) / sd; empty when sd is empty or 0;
//   at_or_above  (k_ge + 1) / (N + 1), k_ge = #{x >= observed};
//   at_or_below  (k_le + 1) / (N + 1), k_le = #{x <= observed};
//   p_two_sided  min(1, (2 min(k_ge, k_le) + 1) / (N + 1));
//   p         the p-value of the alternative asked for (as in vegan's
//             oecosimu: the observed value tested against the null on one
//             side or on both): greater at_or_above, less at_or_below,
//             two-sided p_two_sided. The +1 counts the observed web as
//             one of the N + 1 webs the null could have given (North,
//             Curtis and Sham 2002, American Journal of Human Genetics
//             71:439-441).
//   quantiles (2.5, 50, 97.5 %) by linear interpolation between order
//             statistics: with x sorted, h = 1 + (N - 1) p, the value is
//             x_floor(h) + (h - floor(h)) (x_ceil(h) - x_floor(h)),
//             computed as (1 - f) x_lo + f x_hi (R's quantile type 7).
// Every entry that needs the observed value is empty when it is; every
// entry is empty when N = 0.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vandrel/analysis/count_web.hpp"
#include "vandrel/analysis/measures.hpp"

namespace vandrel::analysis {

// The side of the null an observed value is tested against: two-sided
// (unusual either way), greater (at or above the null), less (at or below).
enum class Alternative { two_sided, greater, less };
// "two-sided", "greater", "less"; parse_alternative takes the same words
// and gives nothing for any other.
std::string_view alternative_name(Alternative alternative);
std::optional<Alternative> parse_alternative(std::string_view word);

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

// p of the alternative (see above): one of the three rank p-values.
std::optional<double> p_value(const NullStatistics& s, Alternative alternative);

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

// The measures a comparison takes of the observed web and of every
// replicate: the names of its columns in table order, and how a web is
// measured. `evaluate` gives one value per column (empty: undefined for
// that web); it is called from several threads at once and must give the
// same values on each. `counts` is the web read as counts (a cell holding
// k is k repeated links) when `needs_counts`, else null.
struct MeasureList {
  std::vector<std::string> columns;
  std::function<std::vector<std::optional<double>>(const NetworkView& view, const CountWeb* counts)> evaluate;
  bool needs_counts = false;
  // Whether these are compared_measures() through measure(): then a
  // caller that has the NetworkMeasures of a web takes the values from
  // them rather than measuring again.
  bool summary_columns = false;
};

// compared_measures() as a MeasureList.
MeasureList compared_default();
// The values of compared_measures() in `m`, in their order.
std::vector<std::optional<double>> compared_values(const NetworkMeasures& m);

// Gathers the null values of every measure, replicate by replicate, and
// gives the table against an observed network.
class NullComparison {
 public:
  // The measures named `columns`, with their observed values (as many).
  // Throws std::invalid_argument when the sizes differ.
  NullComparison(std::vector<std::string> columns, std::vector<std::optional<double>> observed);
  // compared_measures() of an observed network.
  explicit NullComparison(const NetworkMeasures& observed);
  // Adds the next replicate's values (in replicate order), one per column;
  // throws std::invalid_argument for another count.
  void add(std::span<const std::optional<double>> replicate);
  // Adds the next replicate's compared_measures() (the columns must be those).
  void add(const NetworkMeasures& replicate);
  std::int64_t replicates() const { return count_; }
  const std::vector<std::string>& columns() const { return columns_; }
  std::span<const std::optional<double>> observed_values() const { return observed_values_; }
  // The observed network's measures when made from them; else empty ones.
  const NetworkMeasures& observed() const { return observed_; }
  // One entry per column, in that order.
  std::vector<NullStatistics> table() const;
  // The null values of column k, in replicate order.
  std::span<const std::optional<double>> values(std::size_t k) const { return values_[k]; }

 private:
  std::vector<std::string> columns_;
  std::vector<std::optional<double>> observed_values_;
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

// A comparison against one null model, named as the faces name it
// ("assembly", "r00", ...).
struct NamedComparison {
  std::string_view null_model;
  const NullComparison* comparison = nullptr;
};

// The table of several null models in one CSV, one line per (null model,
// measure), the models in the order given and the measures in their
// order: the columns "null_model", "measure", statistic_columns() and
// "p", the p-value of `alternative`. Every model has the same rows, so a
// reader filters by null_model and finds the one-null table's lines.
std::string comparisons_csv(std::span<const NamedComparison> comparisons, Alternative alternative);

// The null values of several models as CSV: the columns "null_model",
// "replicate" (first, first + 1, ...) and the measures, one line per
// replicate, the models in the order given; undefined values empty.
std::string null_values_csv(std::span<const NamedComparison> comparisons, std::int64_t first = 1);

// The picture of a comparison, as an SVG document: one panel per compared
// measure, each a histogram of the null values (one bar per whole number
// when the values are whole and span at most 60, else about sqrt(N)
// bars, 10 to 40, over the range of the null and the observed value)
// with the observed value marked by a red line and labelled, the measure
// under the x axis, "replicates" beside the y axis, and z in the panel's
// title. `title` heads the picture (the sizes and N, say).
std::string comparison_svg(const NullComparison& comparison, std::string_view title);
// Several null models in one picture: a section per model, headed by its
// name, each the panels of comparison_svg() (z and the p of `alternative`
// in the panels' titles).
std::string comparisons_svg(std::span<const NamedComparison> comparisons, std::string_view title,
                            Alternative alternative);
// Writes comparison_svg() to a file; throws std::runtime_error on failure.
void write_comparison_svg(const std::filesystem::path& path, const NullComparison& comparison,
                          std::string_view title);

}  // namespace vandrel::analysis
