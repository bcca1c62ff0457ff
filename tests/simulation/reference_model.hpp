#pragma once
// The assembly rules read plainly, as the oracle for the fast model.
//
// Every link step rebuilds the free list by scanning all suppliers and
// decides whether an eligible end exists by scanning every entry of every
// earlier customer against every entry of the current customer's list.
// Nothing is kept from one step to the next, so nothing can go stale: this
// is deliberately slow and deliberately simple. It works on its own copies
// of the lists and degrees, reading only the prepared state of a Simulation
// (after initialization()), and draws from the generators handed to it.

#include <cstdint>
#include <vector>

#include "vandrel/random/libc_random.hpp"
#include "vandrel/random/rng.hpp"
#include "vandrel/simulation/simulation.hpp"

namespace vandrel::testing {

struct ReferenceStep {
  float fitness = 0.0f;
  float draw = 0.0f;
  bool both_available = false;  // a free supplier and an earlier link to copy
  bool new_supplier = false;
};

struct ReferenceNetwork {
  // link[i][1..degree[i]]; element 0 unused, like the records.
  std::vector<std::vector<std::int32_t>> link;
  std::vector<std::int32_t> degree;
  std::vector<std::int32_t> supplier_degree;
  std::int64_t draws = 0;
  std::int64_t new_supplier_steps = 0;
  // How often the awkward branches were taken, so that a table of cases can
  // show that it reaches them.
  std::int64_t stopped_holding_all = 0;   // customers that ran out of partners
  std::int64_t nobody_to_copy = 0;        // first links made new for want of earlier links
  std::int64_t empty_customer_draws = 0;  // attempts that asked a customer without links
  std::int64_t rejected_candidates = 0;   // attempts that found a supplier already held
  std::vector<ReferenceStep> steps;       // filled when asked for
};

template <class Libc>
ReferenceNetwork reference_model(const Simulation& sim, RNG& x, Libc& g, bool record_steps = false) {
  const std::int32_t P = sim.cus < 0 ? 0 : sim.cus;
  const std::int32_t A = sim.sup < 0 ? 0 : sim.sup;
  ReferenceNetwork net;
  net.link.assign(static_cast<std::size_t>(P) + 1, std::vector<std::int32_t>(1, 0));
  net.degree.assign(static_cast<std::size_t>(P) + 1, 0);
  net.supplier_degree.assign(static_cast<std::size_t>(A) + 1, 0);
  std::vector<std::int32_t> free_list(static_cast<std::size_t>(A) + 1, 0);

  auto idx = [](std::int32_t v) { return static_cast<std::size_t>(v); };
  auto pick = [&g](std::int32_t n) {  // a pick from 1 to n
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(g.random()) % static_cast<std::uint32_t>(n)) + 1;
  };
  auto record = [&](std::int32_t i, std::int32_t node) {
    net.link[idx(i)].push_back(node);
    ++net.degree[idx(i)];
    ++net.supplier_degree[idx(node - P)];
  };
  auto holds = [&](std::int32_t i, std::int32_t node) {
    for (std::int32_t k = 1; k <= net.degree[idx(i)]; ++k)
      if (net.link[idx(i)][idx(k)] == node) return true;
    return false;
  };

  // Without suppliers nobody can link (and nothing may be taken modulo 0).
  if (P < 1 || A < 1) return net;

  for (std::int32_t k = 1; k <= sim.customer[1].target; ++k) record(1, P + pick(A));

  for (std::int32_t i = 2; i <= P; ++i) {
    const CustomerRecord& rec = sim.customer[idx(i)];
    for (std::int32_t step = net.degree[idx(i)] + 1; step <= rec.target; ++step) {
      // Free list: every supplier without a link, in increasing index.
      std::int32_t nfree = 0;
      for (std::int32_t s = 1; s <= A; ++s)
        if (net.supplier_degree[idx(s)] == 0) free_list[idx(++nfree)] = s;

      // Eligible end: counted over every entry of every earlier customer.
      bool eligible = net.degree[idx(i)] == 0;
      bool earlier_links = false;
      std::int64_t eligible_ends = 0;
      for (std::int32_t m = 1; m < i; ++m)
        for (std::int32_t n = 1; n <= net.degree[idx(m)]; ++n) {
          earlier_links = true;
          if (!holds(i, net.link[idx(m)][idx(n)])) ++eligible_ends;
        }
      if (eligible_ends > 0) eligible = true;

      // No partner at all: the customer holds every supplier. It stops.
      if (nfree == 0 && !eligible) {
        ++net.stopped_holding_all;
        break;
      }

      const auto e = static_cast<float>(x.exponential(static_cast<double>(sim.betaa)));
      ++net.draws;

      bool new_supplier;
      if (nfree > 0 && eligible)
        new_supplier = rec.fitness > e;
      else
        new_supplier = nfree > 0;
      // An eligible end counted as existing for a first link, but nobody
      // earlier holds anything to copy.
      const bool both = nfree > 0 && eligible && earlier_links;
      if (!earlier_links) {
        if (!new_supplier) ++net.nobody_to_copy;  // the fitness alone would have copied
        new_supplier = true;
      }

      if (record_steps) net.steps.push_back({rec.fitness, e, both, new_supplier});

      if (new_supplier) {
        record(i, P + free_list[idx(pick(nfree))]);
        ++net.new_supplier_steps;
      } else {
        for (;;) {
          const std::int32_t m = pick(i - 1);
          const auto v = static_cast<std::uint32_t>(g.random());
          if (net.degree[idx(m)] == 0) {  // nothing to copy: try again
            ++net.empty_customer_draws;
            continue;
          }
          const std::int32_t n = static_cast<std::int32_t>(v % static_cast<std::uint32_t>(net.degree[idx(m)])) + 1;
          const std::int32_t candidate = net.link[idx(m)][idx(n)];
          if (holds(i, candidate)) {
            ++net.rejected_candidates;
            continue;
          }
          record(i, candidate);
          break;
        }
      }
    }
  }
  return net;
}

// Runs the reference on the generator the simulation uses, from copies of
// both of its sources as they stand now; `x_copy` and `libc_after` receive
// the states the sources end in.
inline ReferenceNetwork reference_from(const Simulation& sim, RNG& x_copy, GnuRandom& gnu_after,
                                       WindowsRand& windows_after, bool record_steps = false) {
  gnu_after = sim.gnu_random();
  windows_after = sim.windows_rand();
  if (sim.flavour() == LibcFlavour::windows) return reference_model(sim, x_copy, windows_after, record_steps);
  return reference_model(sim, x_copy, gnu_after, record_steps);
}

}  // namespace vandrel::testing
