// The fast assembly against the plain reading of the rules, and what every
// finished network must satisfy.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "network_check.hpp"
#include "reference_model.hpp"
#include "vandrel/simulation/simulation.hpp"

namespace vandrel {
namespace {

using testing::check_network;
using testing::ReferenceNetwork;

struct Case {
  std::int32_t P, A, L;
  std::uint32_t x_seed;
  std::int64_t clock;
  LibcFlavour flavour;
};

std::string describe(const Case& c) {
  return "P=" + std::to_string(c.P) + " A=" + std::to_string(c.A) + " L=" + std::to_string(c.L) +
         " x=" + std::to_string(c.x_seed) + " clock=" + std::to_string(c.clock) + " " +
         std::string(flavour_name(c.flavour));
}

// Everything the reference model reached over a table, to show that the
// table exercises the awkward branches and not only the easy ones.
struct Reached {
  std::int64_t stopped_holding_all = 0, nobody_to_copy = 0, empty_customer_draws = 0, rejected_candidates = 0;
  std::int64_t negative_targets = 0, first_customer_repeats = 0, preferential_with_free = 0;

  void add(const Simulation& sim, const ReferenceNetwork& ref) {
    stopped_holding_all += ref.stopped_holding_all;
    nobody_to_copy += ref.nobody_to_copy;
    empty_customer_draws += ref.empty_customer_draws;
    rejected_candidates += ref.rejected_candidates;
    for (std::int32_t i = 1; i <= sim.cus; ++i)
      if (sim.customer[static_cast<std::size_t>(i)].target < 0) ++negative_targets;
    if (sim.cus >= 1) {
      std::vector<int> count(static_cast<std::size_t>(sim.sup) + 1, 0);
      for (std::int32_t k = 1; k <= ref.degree[1]; ++k)
        if (++count[static_cast<std::size_t>(ref.link[1][static_cast<std::size_t>(k)] - sim.cus)] == 2)
          ++first_customer_repeats;
    }
    for (const auto& st : ref.steps)
      if (st.both_available && !st.new_supplier) ++preferential_with_free;
  }
};

// Runs one replicate both ways from the same states of both sources and
// compares everything the two leave behind.
void run_both_and_compare(Simulation& sim, Reached* reached,
                          const std::function<void(Simulation&)>& adjust = nullptr) {
  sim.initialization();
  if (adjust) adjust(sim);
  RNG x_ref = sim.x;
  GnuRandom gnu_ref;
  WindowsRand windows_ref;
  const ReferenceNetwork ref = testing::reference_from(sim, x_ref, gnu_ref, windows_ref, true);
  sim.model();

  EXPECT_TRUE(check_network(sim));
  ASSERT_EQ(sim.stats().link_steps, ref.draws);
  EXPECT_EQ(sim.stats().new_supplier_steps, ref.new_supplier_steps);
  for (std::int32_t i = 1; i <= sim.cus; ++i) {
    const CustomerRecord& rec = sim.customer[static_cast<std::size_t>(i)];
    ASSERT_EQ(rec.degree, ref.degree[static_cast<std::size_t>(i)]) << "customer " << i;
    for (std::int32_t k = 1; k <= rec.degree; ++k)
      ASSERT_EQ(rec.link[k], ref.link[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)])
          << "customer " << i << " entry " << k;
  }
  for (std::int32_t s = 1; s <= sim.sup; ++s)
    ASSERT_EQ(sim.supplier[static_cast<std::size_t>(s)].degree, ref.supplier_degree[static_cast<std::size_t>(s)]);
  // Both sources end in the same state: the same number of draws was taken.
  EXPECT_EQ(sim.x.state(), x_ref.state());
  if (sim.flavour() == LibcFlavour::windows)
    EXPECT_TRUE(sim.windows_rand() == windows_ref);
  else
    EXPECT_TRUE(sim.gnu_random() == gnu_ref);
  if (reached) reached->add(sim, ref);
}

const LibcFlavour gnu = LibcFlavour::gnu;
const LibcFlavour win = LibcFlavour::windows;

const Case kCases[] = {
    // L < P: negative targets, earlier customers without links.
    {30, 10, 12, 11, 1700000000, gnu},
    {40, 3, 25, 12, 1700000001, gnu},
    {60, 2, 30, 13, 1700000002, win},
    // L = P and just above.
    {20, 15, 20, 14, 1700000003, gnu},
    {40, 20, 41, 15, 1700000004, gnu},
    {40, 20, 45, 16, 1700000005, win},
    // c near 1 (exactly 1 at L = 110) and above.
    {20, 10, 109, 17, 1700000006, gnu},
    {20, 10, 110, 18, 1700000007, gnu},
    {20, 10, 111, 19, 1700000008, gnu},
    {20, 10, 160, 20, 1700000009, win},
    // One and two suppliers.
    {10, 1, 30, 21, 1700000010, gnu},
    {10, 1, 5, 22, 1700000011, gnu},
    {12, 2, 20, 23, 1700000012, gnu},
    {12, 2, 40, 24, 1700000013, win},
    // A single customer; targets above A; customer 1 with repeats.
    {1, 10, 25, 25, 1700000014, gnu},
    {1, 3, 2, 26, 1700000015, win},
    {30, 8, 200, 27, 1700000016, gnu},
    {15, 4, 60, 28, 1700000017, gnu},
    // Tiny and degenerate sizes, no suppliers at all.
    {2, 2, 3, 29, 1700000018, gnu},
    {3, 5, 4, 30, 1700000019, gnu},
    {0, 5, 10, 31, 1700000020, gnu},
    {5, 0, 10, 32, 1700000021, gnu},
    // Larger networks.
    {120, 90, 1500, 33, 1700000022, gnu},
    {200, 300, 2500, 34, 1700000023, win},
    {250, 100, 4000, 35, 1700000024, gnu},
    {300, 300, 3000, 36, 1700000025, gnu},
};

// A simulation of the case's sizes, flavour and clock, drawing from `x`.
Simulation simulation_for(const Case& c, RNG& x) {
  Simulation sim(x, c.flavour, pinned_clock(c.clock));
  sim.cus = c.P;
  sim.sup = c.A;
  sim.l = c.L;
  return sim;
}

TEST(Model, MatchesReferenceDrawForDrawOverManyInputs) {
  Reached reached;
  // Both ways of running the attempts: one at a time, and with the link
  // entries of the attempts to come fetched ahead (forced at every size).
  for (const bool fetch_ahead : {false, true}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(describe(c) + (fetch_ahead ? " fetching ahead" : ""));
      RNG x(c.x_seed);
      Simulation sim = simulation_for(c, x);
      sim.fetch_ahead_links = fetch_ahead ? 0 : std::int64_t{1} << 62;
      // x runs on from replicate to replicate; the C library generator is
      // reseeded each time.
      for (sim.r = 1; sim.r <= 3; ++sim.r) {
        SCOPED_TRACE("replicate " + std::to_string(sim.r));
        run_both_and_compare(sim, &reached);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
  EXPECT_GT(reached.negative_targets, 0);
  EXPECT_GT(reached.first_customer_repeats, 0);
  EXPECT_GT(reached.stopped_holding_all, 0);
  EXPECT_GT(reached.empty_customer_draws, 0);
  EXPECT_GT(reached.rejected_candidates, 0);
  EXPECT_GT(reached.preferential_with_free, 0);
}

// States that no input produces, set by hand between initialization and the
// assembly, to reach the branches that the rates of real inputs avoid.
TEST(Model, MatchesReferenceOnHandMadeStates) {
  struct Adjusted {
    const char* what;
    std::function<void(Simulation&)> adjust;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Adjusted adjusted[] = {
      // Customer 1 and 2 link nothing and no fitness beats a draw: customer
      // 3's first link has nobody to copy from, so it takes a new supplier.
      {"nobody to copy",
       [](Simulation& s) {
         s.customer[1].target = 0;
         s.customer[2].target = -3;
         s.betaa = 0.5f;
         for (std::int32_t i = 1; i <= s.cus; ++i) s.customer[static_cast<std::size_t>(i)].fitness = 0.0f;
       }},
      // An infinite rate makes every draw 0: equal to a fitness of 0, which
      // is then not greater, so the step copies.
      {"draw equal to fitness",
       [](Simulation& s) {
         s.betaa = std::numeric_limits<float>::infinity();
         for (std::int32_t i = 1; i <= s.cus; ++i) s.customer[static_cast<std::size_t>(i)].fitness = 0.0f;
       }},
      // Rate 0: every draw is +infinity and never below the fitness.
      {"rate zero", [](Simulation& s) { s.betaa = 0.0f; }},
      // A negative rate gives negative draws: a new supplier whenever one is free.
      {"negative rate", [](Simulation& s) { s.betaa = -2.0f; }},
      // A draw that is not a number does not make the fitness greater.
      {"rate not a number", [nan](Simulation& s) { s.betaa = nan; }},
      // Every later customer wants more than there are suppliers.
      {"all targets above A",
       [](Simulation& s) {
         for (std::int32_t i = 1; i <= s.cus; ++i) s.customer[static_cast<std::size_t>(i)].target = s.sup + 4;
       }},
  };
  Reached reached;
  for (const Adjusted& a : adjusted) {
    for (const LibcFlavour flavour : {gnu, win}) {
      SCOPED_TRACE(std::string(a.what) + " " + std::string(flavour_name(flavour)));
      RNG x(77);
      Simulation sim(x, flavour, pinned_clock(1650000000));
      sim.cus = 25;
      sim.sup = 12;
      sim.l = 120;
      sim.r = 1;
      run_both_and_compare(sim, &reached, a.adjust);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  EXPECT_GT(reached.nobody_to_copy, 0);
}

TEST(Model, AnnouncedDrawsAreTheDrawsTaken) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(describe(c));
    RNG x(c.x_seed);
    Simulation sim = simulation_for(c, x);
    sim.r = 2;
    sim.initialization();
    RNG replay = x;
    for (std::int64_t k = sim.model_draws(); k > 0; --k) (void)replay.REXP();
    sim.model();
    EXPECT_EQ(x.state(), replay.state());
  }
}

// Same clock, same seed of x: the same networks, replicate after replicate.
// A different clock second changes them.
TEST(Model, PinnedClockReproducesAReplicateSequence) {
  auto grow = [](std::int64_t clock, std::int32_t replicates) {
    RNG x(2024);
    Simulation sim(x, gnu, pinned_clock(clock));
    sim.cus = 150;
    sim.sup = 120;
    sim.l = 2000;
    std::vector<std::vector<std::int32_t>> all;
    for (sim.r = 1; sim.r <= replicates; ++sim.r) {
      sim.initialization();
      sim.model();
      EXPECT_EQ(sim.stats().clock, clock);
      EXPECT_EQ(sim.stats().libc_seed, static_cast<std::uint32_t>(clock * sim.r));
      std::vector<std::int32_t> flat;
      for (std::int32_t i = 1; i <= sim.cus; ++i)
        for (std::int32_t k = 0; k <= sim.customer[static_cast<std::size_t>(i)].degree; ++k)
          flat.push_back(k == 0 ? -i : sim.customer[static_cast<std::size_t>(i)].link[k]);
      all.push_back(flat);
    }
    return all;
  };
  const auto first = grow(1766000000, 4);
  const auto second = grow(1766000000, 4);
  const auto other = grow(1766000001, 4);
  EXPECT_EQ(first, second);
  for (std::size_t k = 0; k < first.size(); ++k) EXPECT_NE(first[k], other[k]) << "replicate " << k + 1;
  EXPECT_NE(first[0], first[1]);
}

// The rule itself: where both kinds of partner are available and the rate
// is positive, a customer of fitness f takes a new supplier with
// probability 1 - exp(-betaa f). Binned by fitness, the observed counts of
// new-supplier picks are compared with the sum of those probabilities.
TEST(Model, NewSupplierShareFollowsTheFitness) {
  RNG x(4242);
  Simulation sim(x, gnu, pinned_clock(1700000000));
  // c = 2 (L - P) / ((A - 1) P) = 0.25, so betaa = 3: distinct from its
  // inverse, so that a rate taken for a mean shows. Few customers and many
  // suppliers keep free suppliers around up to the fittest customers.
  sim.cus = 10;
  sim.sup = 401;
  sim.l = 510;
  constexpr int bins = 5;
  double observed[bins] = {};
  double expected[bins] = {};
  double variance[bins] = {};
  for (sim.r = 1; sim.r <= 300; ++sim.r) {
    sim.initialization();
    ASSERT_FLOAT_EQ(sim.betaa, 3.0f);
    RNG x_ref = sim.x;
    GnuRandom g = sim.gnu_random();
    const ReferenceNetwork ref = testing::reference_model(sim, x_ref, g, true);
    x = x_ref;  // go on from where the reference left x
    for (const auto& st : ref.steps) {
      if (!st.both_available) continue;
      const int b = std::min(bins - 1, static_cast<int>(st.fitness * bins));
      const double p = 1.0 - std::exp(-3.0 * static_cast<double>(st.fitness));
      observed[b] += st.new_supplier ? 1.0 : 0.0;
      expected[b] += p;
      variance[b] += p * (1.0 - p);
    }
  }
  for (int b = 0; b < bins; ++b) {
    SCOPED_TRACE("fitness bin " + std::to_string(b));
    ASSERT_GT(variance[b], 50.0) << "too few steps in the bin to judge";
    const double zscore = (observed[b] - expected[b]) / std::sqrt(variance[b]);
    EXPECT_LT(std::fabs(zscore), 4.5) << "observed " << observed[b] << " expected " << expected[b];
  }
}

}  // namespace
}  // namespace vandrel
