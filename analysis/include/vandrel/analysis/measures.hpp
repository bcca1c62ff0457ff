#pragma once
// One row of network measures, and the CSV that `vandrel summarize` and a
// run's summary file share.
//
// Degrees count links, repeats included, as the model counts them: a
// customer's degree is its number of link lines, a supplier's the number
// of link lines naming it. Means are over all P customers and all A
// suppliers, linked or not. Connectance and nestedness use the binary
// matrix, in which a repeated link counts once.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vandrel/files/network.hpp"

namespace vandrel::analysis {

struct NetworkMeasures {
  std::int32_t P = 0;
  std::int32_t A = 0;
  std::int64_t links = 0;                           // link lines
  std::int64_t distinct_pairs = 0;                  // distinct customer-supplier pairs
  std::int64_t repeated_links = 0;                  // links - distinct_pairs
  std::int64_t linked_customers = 0;                // customers with at least one link
  std::int64_t linked_suppliers = 0;                // suppliers with at least one link
  std::optional<double> connectance;                // distinct_pairs / (P * A); empty if P * A == 0
  std::optional<double> mean_customer_degree;       // links / P; empty if P == 0
  std::optional<std::int64_t> max_customer_degree;  // empty if P == 0
  std::optional<double> mean_supplier_degree;       // links / A; empty if A == 0
  std::optional<std::int64_t> max_supplier_degree;  // empty if A == 0
  std::optional<double> nodf;                       // see nodf.hpp; empty without pairs
  std::optional<double> nodf_rows;                  // NODF among customers; empty if P <= 1
  std::optional<double> nodf_columns;               // NODF among suppliers; empty if A <= 1
  // Population standard deviations (divided by P, by A) of the degrees
  // whose means are above; empty where the mean is.
  std::optional<double> sd_customer_degree;
  std::optional<double> sd_supplier_degree;
};

NetworkMeasures measure(const NetworkView& view);

// Columns only a run knows; left empty in the CSV when absent.
struct RunColumns {
  std::optional<double> new_supplier_share;  // share of link steps that took a new supplier
  std::optional<std::int64_t> capped_customers;
};

// The header line, ending in "\n". Columns added later go at the end, so a
// reader that counts columns keeps finding the earlier ones where they were. `first_column` names the first column:
// "replicate" for a run, "file" for summarize.
std::string csv_header(std::string_view first_column);

// One row, ending in "\n". `first_field` is written as a CSV field
// (quoted when it holds a comma, a quote or a line end). Reals are written
// in the shortest form that reads back to the same double, so identical
// input always gives identical text.
std::string csv_row(std::string_view first_field, const NetworkMeasures& m, const RunColumns& run = {});

// A real in the shortest form that reads back to the same double ("0.25",
// "800", "1e-07"), as every CSV of the analysis writes them.
std::string real_text(double v);

// A CSV field: as is, or in double quotes with inner quotes doubled when
// it holds a comma, a quote, CR or LF.
std::string csv_field(std::string_view text);

// Writes rows that may arrive in any order (replicates finishing on
// several threads) in the order of their index, each as soon as all rows
// before it are out, flushing after every line. Index `first` comes first.
// The output is therefore the same for any number of threads. Safe to call
// put() from several threads.
class OrderedRows {
 public:
  explicit OrderedRows(std::ostream& out, std::int64_t first = 1) : out_(out), next_(first) {}
  void put(std::int64_t index, std::string line);
  // Rows held back because an earlier index has not arrived.
  std::size_t pending() const;

 private:
  std::ostream& out_;
  std::int64_t next_;
  std::map<std::int64_t, std::string> waiting_;
  mutable std::mutex mutex_;
};

}  // namespace vandrel::analysis
