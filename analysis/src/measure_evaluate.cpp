// The values of a MeasureSet's columns on one web: each computation its
// columns need done once, the others not at all.

#include <stdexcept>
#include <string>

#include "measure_catalogue.hpp"

namespace vandrel::analysis {

namespace detail {

// Runs the computations whose bits are set in `groups`, each writing its own fields of `out`;
// fields of groups not asked for keep what they held. The checks come first, so when one of them
// throws, `out` is untouched.
void compute(std::uint32_t groups, const MeasuredWeb& web, Computed& out) {
  const NetworkView& view = web.view;
  // measure() checks the view on its own way through the links; the other
  // computations read a view checked here.
  if ((groups & ~std::uint32_t{kBasic | kRun}) != 0 || (groups & kBasic) == 0) check_view(view);
  if ((groups & kWeightedGroups) != 0) {
    if (web.counts == nullptr) throw std::invalid_argument("measures: a weighted measure needs the web's counts");
    check_count_web(*web.counts);
    // The count web must have P rows and A columns as the links do, so that weighted and binary
    // values in one row speak of webs of one size.
    if (web.counts->rows != view.P || web.counts->columns != view.A) {
      throw std::invalid_argument("measures: the counts are of a " + std::to_string(web.counts->rows) + " x " +
                                  std::to_string(web.counts->columns) + " web, the links of a " +
                                  std::to_string(view.P) + " x " + std::to_string(view.A) + " one");
    }
  }
  if ((groups & kBasic) != 0) out.basic = measure(view);
  // A null run is no error: out.run then stays as the caller passed it, which from evaluate() is a
  // default RunColumns.
  if ((groups & kRun) != 0 && web.run != nullptr) out.run = *web.run;
  if ((groups & kTemperature) != 0) out.temperature = nestedness_temperature(view);
  if ((groups & kCheckerboards) != 0) out.checkerboards = checkerboards(view);
  if ((groups & kDiscrepancy) != 0) out.discrepancy = discrepancy(view).discrepancy;
  if ((groups & kSpectralRadius) != 0) out.spectral_radius = spectral_radius(view);
  if ((groups & kModularity) != 0) {
    const CountWeb binary = binary_web(view);
    out.links = binary.cells();
    out.modularity = modularity(binary, kMeasureModularity);
  }
  if ((groups & kWeightedNodf) != 0) out.weighted_nodf = weighted_nodf(*web.counts);
  if ((groups & kH2Prime) != 0) out.h2 = h2_specialisation(*web.counts);
  if ((groups & kDPrime) != 0) out.d_prime = d_prime(*web.counts);
  if ((groups & kWeightedModularity) != 0) {
    // Cleared first because the loop adds to it and `out` may have been filled before.
    out.weight = 0.0;
    for (const double w : web.counts->weights) out.weight += w;
    out.weighted_modularity = modularity(*web.counts, kMeasureModularity);
  }
}

}  // namespace detail

std::vector<std::optional<double>> MeasureSet::evaluate(const MeasuredWeb& web) const {
  // Tested ahead of compute(), which also refuses null counts, so that the message can name the
  // measures that need them.
  if (needs_counts() && web.counts == nullptr) throw std::invalid_argument(counts_needed(*this, "the counts option"));
  detail::Computed computed;
  detail::compute(groups_, web, computed);
  const auto table = detail::catalogue();
  std::vector<std::optional<double>> values;
  values.reserve(ids_.size());
  // An id is an index into the catalogue. Values follow ids_, which add() keeps in step with
  // columns_, so csv_row() can pair them by position.
  for (const std::size_t id : ids_) values.push_back(table[id].value(computed));
  return values;
}

}  // namespace vandrel::analysis
