#pragma once
// Small networks for the analysis tests.

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "vandrel/files/network.hpp"

namespace vandrel::test {

// A 0/1 matrix written row by row ("1100"): row i is customer i + 1, and
// column c is supplier node P + 1 + c.
inline analysis::EdgeList from_rows(const std::vector<std::string>& rows, std::int32_t columns = -1) {
  const auto P = static_cast<std::int32_t>(rows.size());
  const std::int32_t A =
      columns >= 0 ? columns : (rows.empty() ? 0 : static_cast<std::int32_t>(rows[0].size()));
  std::vector<std::pair<std::int32_t, std::int32_t>> links;
  for (std::int32_t i = 0; i < P; ++i)
    for (std::int32_t c = 0; c < static_cast<std::int32_t>(rows[static_cast<std::size_t>(i)].size()); ++c)
      if (rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)] == '1')
        links.emplace_back(i + 1, P + 1 + c);
  return analysis::make_edge_list(P, A, links);
}

// `links` uniform random links with repeats, in random order, where each
// customer is linked with probability `fill_rows` at all (so some rows and
// columns stay empty) and suppliers are drawn from a skewed law (so
// degrees differ and tie in many ways).
inline analysis::EdgeList random_network(std::uint32_t seed, std::int32_t P, std::int32_t A,
                                         std::int64_t links, double fill_rows = 0.8) {
  std::mt19937 gen(seed);
  std::vector<std::int32_t> active;
  std::bernoulli_distribution keep(fill_rows);
  for (std::int32_t i = 1; i <= P; ++i)
    if (keep(gen)) active.push_back(i);
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
  if (!active.empty() && A > 0) {
    std::uniform_int_distribution<std::size_t> pick_row(0, active.size() - 1);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (std::int64_t k = 0; k < links; ++k) {
      const double x = u(gen);
      const auto s = static_cast<std::int32_t>(x * x * A);  // favours low supplier numbers
      pairs.emplace_back(active[pick_row(gen)], P + 1 + std::min(s, A - 1));
    }
  }
  return analysis::make_edge_list(P, A, pairs);
}

}  // namespace vandrel::test
