#pragma once
// The columns a MeasureSet can hold (measure_set.hpp), each with the
// measure it belongs to, the computation it needs and how its value is read
// from that computation's result.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vandrel/analysis/indices.hpp"
#include "vandrel/analysis/measure_set.hpp"
#include "vandrel/analysis/measures.hpp"

namespace vandrel::analysis::detail {

// The computations, one bit each, so that a set does each once however
// many of its columns read it, and none that no column reads.
enum Group : std::uint32_t {
  kBasic = 1u << 0,  // measure(): sizes, links, degrees, connectance, NODF
  kRun = 1u << 1,
  kTemperature = 1u << 2,
  kCheckerboards = 1u << 3,
  kDiscrepancy = 1u << 4,
  kSpectralRadius = 1u << 5,
  kModularity = 1u << 6,
  kWeightedNodf = 1u << 7,
  kH2Prime = 1u << 8,
  kDPrime = 1u << 9,
  kWeightedModularity = 1u << 10,
};
inline constexpr std::uint32_t kWeightedGroups = kWeightedNodf | kH2Prime | kDPrime | kWeightedModularity;

// What the computations gave, each filled only when its group was asked.
struct Computed {
  NetworkMeasures basic;
  RunColumns run;
  std::optional<Temperature> temperature;
  Checkerboards checkerboards;
  std::int64_t discrepancy = 0;
  double spectral_radius = 0.0;
  std::int64_t links = 0;  // of the binary web, for modularity
  Modularity modularity;
  NodfParts weighted_nodf;
  std::optional<H2Specialisation> h2;
  DPrime d_prime;
  double weight = 0.0;  // of the count web, for wmodularity
  Modularity weighted_modularity;
};

struct CatalogueColumn {
  std::string_view name;
  std::string_view measure;  // the name that gives it with its siblings
  bool whole;
  std::uint32_t group;
  std::optional<double> (*value)(const Computed&);
};

// Every column, measures in the order of measure_names() and each
// measure's columns in their order.
std::span<const CatalogueColumn> catalogue();

// Fills the groups of `groups` from the web; the weighted ones need
// web.counts.
void compute(std::uint32_t groups, const MeasuredWeb& web, Computed& out);

}  // namespace vandrel::analysis::detail
