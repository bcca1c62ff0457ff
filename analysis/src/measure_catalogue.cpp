// The table of every column a summary can hold: the measures of measure()
// and of a run, and the indices of indices.hpp, each read from the one
// computation it needs.

#include "measure_catalogue.hpp"

namespace vandrel::analysis::detail {

namespace {

// Template deduction looks for an optional exactly, so a plain integer never matches here and goes
// to the overload below. An optional does not convert to std::int64_t, so each call in the table
// has just one candidate.
template <typename T>
std::optional<double> real(const std::optional<T>& v) {
  // An empty measure stays empty rather than turning into 0, which a reader could not tell from a
  // real count of 0. The test must also come first because dereferencing an empty optional is
  // undefined.
  if (!v) return std::nullopt;
  return static_cast<double>(*v);
}

// Never empty. A double holds integers exactly up to 2^53 = 9007199254740992; a larger count may
// be rounded.
std::optional<double> real(std::int64_t v) { return static_cast<double>(v); }

// Q of a web without links is 0 / 0: left empty, with no modules.
std::optional<double> q_of(const Modularity& m, bool linked) {
  if (!linked) return std::nullopt;
  // A Q of exactly 0 is still a value here, distinct from the empty result above.
  return m.q;
}

// The boolean is true exactly on the rows that pass through real(), the whole-number counts, and
// false on means, shares and indices. The constant after it names the computation whose part of
// Computed the lambda reads, so change the two together: kRun goes with c.run, kDPrime with
// c.d_prime. Both modularity entries also test a total, c.links > 0 or c.weight > 0.0, while
// modules and wmodules skip that test and give a number even where Q is empty. h2prime is empty in
// two cases: c.h2 is absent, or its h2_prime is itself empty.
const CatalogueColumn kCatalogue[] = {
    {"P", "sizes", true, kBasic, [](const Computed& c) { return real(std::int64_t{c.basic.P}); }},
    {"A", "sizes", true, kBasic, [](const Computed& c) { return real(std::int64_t{c.basic.A}); }},
    {"links", "links", true, kBasic, [](const Computed& c) { return real(c.basic.links); }},
    {"distinct_pairs", "links", true, kBasic, [](const Computed& c) { return real(c.basic.distinct_pairs); }},
    {"repeated_links", "links", true, kBasic, [](const Computed& c) { return real(c.basic.repeated_links); }},
    {"linked_customers", "linked", true, kBasic, [](const Computed& c) { return real(c.basic.linked_customers); }},
    {"linked_suppliers", "linked", true, kBasic, [](const Computed& c) { return real(c.basic.linked_suppliers); }},
    {"connectance", "connectance", false, kBasic, [](const Computed& c) { return c.basic.connectance; }},
    {"mean_customer_degree", "degrees", false, kBasic, [](const Computed& c) { return c.basic.mean_customer_degree; }},
    {"max_customer_degree", "degrees", true, kBasic, [](const Computed& c) { return real(c.basic.max_customer_degree); }},
    {"sd_customer_degree", "degrees", false, kBasic, [](const Computed& c) { return c.basic.sd_customer_degree; }},
    {"mean_supplier_degree", "degrees", false, kBasic, [](const Computed& c) { return c.basic.mean_supplier_degree; }},
    {"max_supplier_degree", "degrees", true, kBasic, [](const Computed& c) { return real(c.basic.max_supplier_degree); }},
    {"sd_supplier_degree", "degrees", false, kBasic, [](const Computed& c) { return c.basic.sd_supplier_degree; }},
    {"nodf", "nodf", false, kBasic, [](const Computed& c) { return c.basic.nodf; }},
    {"nodf_rows", "nodf", false, kBasic, [](const Computed& c) { return c.basic.nodf_rows; }},
    {"nodf_columns", "nodf", false, kBasic, [](const Computed& c) { return c.basic.nodf_columns; }},
    {"new_supplier_share", "growth", false, kRun, [](const Computed& c) { return c.run.new_supplier_share; }},
    {"capped_customers", "growth", true, kRun, [](const Computed& c) { return real(c.run.capped_customers); }},
    {"temperature", "temperature", false, kTemperature,
     [](const Computed& c) { return c.temperature ? std::optional{c.temperature->temperature} : std::nullopt; }},
    {"checkerboards", "checkerboards", true, kCheckerboards, [](const Computed& c) { return real(c.checkerboards.units); }},
    {"c_score", "checkerboards", false, kCheckerboards, [](const Computed& c) { return c.checkerboards.c_score; }},
    {"discrepancy", "discrepancy", true, kDiscrepancy, [](const Computed& c) { return real(c.discrepancy); }},
    {"spectral_radius", "spectral_radius", false, kSpectralRadius,
     [](const Computed& c) { return std::optional{c.spectral_radius}; }},
    {"modularity", "modularity", false, kModularity, [](const Computed& c) { return q_of(c.modularity, c.links > 0); }},
    {"modules", "modularity", true, kModularity,
     [](const Computed& c) { return real(std::int64_t{c.modularity.modules}); }},
    {"wnodf", "wnodf", false, kWeightedNodf, [](const Computed& c) { return c.weighted_nodf.nodf; }},
    {"wnodf_rows", "wnodf", false, kWeightedNodf, [](const Computed& c) { return c.weighted_nodf.rows; }},
    {"wnodf_columns", "wnodf", false, kWeightedNodf, [](const Computed& c) { return c.weighted_nodf.columns; }},
    {"h2prime", "h2prime", false, kH2Prime, [](const Computed& c) { return c.h2 ? c.h2->h2_prime : std::nullopt; }},
    {"dprime_customers", "dprime", false, kDPrime, [](const Computed& c) { return c.d_prime.rows.mean_d_prime; }},
    {"dprime_suppliers", "dprime", false, kDPrime, [](const Computed& c) { return c.d_prime.columns.mean_d_prime; }},
    {"wmodularity", "wmodularity", false, kWeightedModularity,
     [](const Computed& c) { return q_of(c.weighted_modularity, c.weight > 0.0); }},
    {"wmodules", "wmodularity", true, kWeightedModularity,
     [](const Computed& c) { return real(std::int64_t{c.weighted_modularity.modules}); }},
};

}  // namespace

// The span views the static array without copying it, so it stays valid while the program runs,
// and callers see the rows in table order. Its length comes from the array type, so a new row
// needs no change here.
std::span<const CatalogueColumn> catalogue() { return kCatalogue; }

}  // namespace vandrel::analysis::detail
