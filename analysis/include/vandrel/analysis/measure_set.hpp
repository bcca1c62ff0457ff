#pragma once
// A chosen list of network measures, the columns of a summary table, parsed
// once from a comma list ("nodf,temperature,modularity") in every face, so
// that the command line, Python and R know the same names and refuse the
// same words.
//
// A name in the list is a measure, which gives one or more columns, or a
// single column of a measure:
//   default          the columns of the summary as they have always been;
//   sizes            P, A;
//   links            links, distinct_pairs, repeated_links;
//   linked           linked_customers, linked_suppliers;
//   connectance;
//   degrees          mean, max and sd of the customers' degrees, then of
//                    the suppliers';
//   nodf             nodf, nodf_rows, nodf_columns (nodf.hpp);
//   growth           new_supplier_share, capped_customers: what only the
//                    run that grew the web knows (empty otherwise);
//   temperature      nestedness temperature (indices.hpp);
//   checkerboards    checkerboards (the units), c_score;
//   discrepancy;
//   spectral_radius;
//   modularity       modularity (Barber's Q of the binary web), modules;
//   wnodf            wnodf, wnodf_rows, wnodf_columns;
//   h2prime          H2' of the count web;
//   dprime           dprime_customers, dprime_suppliers: the mean d' of
//                    each side;
//   wmodularity      wmodularity (Q of the count web), wmodules.
// The columns come in the order of the list; a column named twice (by
// "default,nodf", say) is written once, where it first came.
//
// The weighted measures (wnodf, h2prime, dprime, wmodularity) read the web
// as counts: each repeated link adds one to its pair's count. Every web a
// run grows, and every file but one kind, says how many times each pair is
// linked; a matrix with names read without its counts option has lost
// that (every non-zero cell is one link), and a weighted measure of it is
// refused rather than computed from ones (see read_as_counts).
//
// Modularity is maximised by LPAwb+ (indices.hpp) with the generator
// seeded with 1 and no restarts, the same for every web, so that a value is
// reproduced from the web alone.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vandrel/analysis/count_web.hpp"
#include "vandrel/analysis/indices.hpp"
#include "vandrel/analysis/measures.hpp"
#include "vandrel/files/network.hpp"
#include "vandrel/files/observed.hpp"

namespace vandrel::analysis {

// One web to measure: its links, the same web as counts when the weighted
// measures may read it, and what the run that grew it knows.
struct MeasuredWeb {
  NetworkView view;
  const CountWeb* counts = nullptr;
  const RunColumns* run = nullptr;
};

struct OutputColumn {
  std::string name;
  bool whole = false;  // written as an integer
};

// What modularity and wmodularity maximise with.
inline constexpr ModularityOptions kMeasureModularity{1, 0};

class MeasureSet {
 public:
  // Throws std::invalid_argument naming the word that is not a measure
  // (or an empty one) and listing the measures. `default` in the list
  // stands for `default_set`.
  static MeasureSet parse(std::string_view list);
  static MeasureSet parse(std::string_view list, const MeasureSet& default_set);
  // The summary's columns of summarize and of a run's --summary.
  static MeasureSet summary_default();
  // The compared measures: the summary's less P, A and the run's columns.
  static MeasureSet compare_default();

  const std::vector<OutputColumn>& columns() const { return columns_; }
  // Whether a weighted measure is among them; its names, in list order.
  bool needs_counts() const { return !weighted_.empty(); }
  const std::vector<std::string>& weighted_measures() const { return weighted_; }

  // One value per column; empty where the measure is undefined (no pairs,
  // no weight, a run's column of a file). Throws std::invalid_argument for
  // an inconsistent web, and when a weighted measure is asked of a web
  // without counts.
  std::vector<std::optional<double>> evaluate(const MeasuredWeb& web) const;

  // The CSV of the summary: the header line, and one row, both ending in
  // "\n"; reals in shortest round-trip form and whole columns as integers,
  // empty entries empty, as csv_row() writes them (so that the default set
  // gives today's table byte for byte).
  std::string csv_header(std::string_view first_column) const;
  std::string csv_row(std::string_view first_field, std::span<const std::optional<double>> values) const;

  bool operator==(const MeasureSet& other) const { return ids_ == other.ids_; }

 private:
  void add(std::size_t column);
  std::vector<std::size_t> ids_;  // into the catalogue of columns
  std::vector<OutputColumn> columns_;
  std::vector<std::string> weighted_;
  std::uint32_t groups_ = 0;  // the computations the columns need
};

// The measure names parse() takes besides single columns, in the order the
// documentation lists them, "default" first.
std::span<const std::string_view> measure_names();

// Whether a network that read_networks() gave, read with `options`, holds
// counts of its pairs: all do but a matrix with names read without
// `counts`. (read_networks() gives labels to that matrix alone among the
// numbered forms; read_observed() names every node, and is not for this.)
bool read_as_counts(const ObservedNetwork& network, const ReadOptions& options);

// The message for a web without counts asked for weighted measures:
// "wnodf, h2prime need the web's counts ...; read it with " + how_to_count
// ("--counts", "counts=True").
std::string counts_needed(const MeasureSet& set, std::string_view how_to_count);

}  // namespace vandrel::analysis
