/*
 * Recounts a simulation's network from the customers' link lists and compares the result with the
 * degrees and counters the simulation reports. One pass over the customers checks each list and
 * tallies how often each supplier is named; a second pass holds the suppliers' own degrees against
 * that tally. The totals from both passes then test the statistics, and the first mismatch ends
 * the check with a message.
 */
#pragma once
// What must hold of every finished replicate, whatever the input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vandrel/simulation/simulation.hpp"

namespace vandrel::testing {

inline ::testing::AssertionResult check_network(const Simulation& sim) {
  const std::int32_t P = std::max(sim.cus, 0);
  const std::int32_t A = std::max(sim.sup, 0);
  std::vector<std::int64_t> named(static_cast<std::size_t>(A) + 1, 0);
  std::vector<std::int32_t> seen(static_cast<std::size_t>(A) + 1, 0);
  std::int64_t customer_total = 0;
  std::int64_t later_total = 0;
  std::int32_t capped = 0;

  for (std::int32_t i = 1; i <= P; ++i) {
    const CustomerRecord& rec = sim.customer[static_cast<std::size_t>(i)];
    // With A = 3 and a target of 5, customer 1 must have degree 5, since it may repeat suppliers,
    // but customer 2 only 3. A target below 1 gives 0.
    const std::int32_t want =
        A == 0 || rec.target < 1 ? 0 : (i == 1 ? rec.target : std::min(rec.target, A));
    if (rec.degree != want)
      return ::testing::AssertionFailure()
             << "customer " << i << " has degree " << rec.degree << " for target " << rec.target << " (A=" << A << ")";
    if (i >= 2 && rec.target > A) ++capped;
    for (std::int32_t k = 1; k <= rec.degree; ++k) {
      const std::int32_t node = rec.link[k];
      // Suppliers are nodes P + 1 to P + A; this must come before node - P is used as an index.
      if (node <= P || node > P + A)
        return ::testing::AssertionFailure() << "customer " << i << " entry " << k << " names node " << node;
      const auto s = static_cast<std::size_t>(node - P);
      ++named[s];
      if (i >= 2) {
        // seen[s] keeps the last customer from 2 on that named s, so it needs no clearing between
        // customers; 0 matches none of them.
        if (seen[s] == i)
          return ::testing::AssertionFailure() << "customer " << i << " holds node " << node << " twice";
        seen[s] = i;
      }
    }
    customer_total += rec.degree;
    if (i >= 2) later_total += rec.degree;
  }

  std::int64_t supplier_total = 0;
  for (std::int32_t s = 1; s <= A; ++s) {
    const std::int32_t deg = sim.supplier[static_cast<std::size_t>(s)].degree;
    if (deg != named[static_cast<std::size_t>(s)])
      return ::testing::AssertionFailure() << "supplier " << s << " has degree " << deg << " but is named "
                                           << named[static_cast<std::size_t>(s)] << " times";
    supplier_total += deg;
  }
  if (supplier_total != customer_total || sim.stats().links != customer_total)
    return ::testing::AssertionFailure() << "supplier degrees " << supplier_total << ", customer degrees "
                                         << customer_total << ", links reported " << sim.stats().links;
  // One link step (and one draw) per link of customers 2..P.
  if (sim.stats().link_steps != later_total || sim.model_draws() != later_total)
    return ::testing::AssertionFailure() << "link steps " << sim.stats().link_steps << ", draws announced "
                                         << sim.model_draws() << ", links of customers 2..P " << later_total;
  if (sim.stats().capped != capped)
    return ::testing::AssertionFailure() << "capped " << sim.stats().capped << ", expected " << capped;
  // A new-supplier step uses up a supplier without links, so there can be at most A of them.
  if (sim.stats().new_supplier_steps < 0 || sim.stats().new_supplier_steps > std::min<std::int64_t>(later_total, A))
    return ::testing::AssertionFailure() << "new-supplier steps " << sim.stats().new_supplier_steps;
  return ::testing::AssertionSuccess();
}

}  // namespace vandrel::testing
