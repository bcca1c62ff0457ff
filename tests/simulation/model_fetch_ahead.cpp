// Fetching link entries ahead is a matter of speed: with it and without it
// the assembly must make the same picks and leave both generators in the
// same state, for small networks and for ones large enough to use it.

#include <gtest/gtest.h>

#include <vector>

#include "vandrel/simulation/simulation.hpp"

namespace {

struct Outcome {
  std::vector<std::vector<std::int32_t>> links;
  std::array<std::uint32_t, 4> x_state{};
  vandrel::GnuRandom gnu;
  vandrel::WindowsRand windows;
};

Outcome assemble(vandrel::LibcFlavour flavour, std::int32_t P, std::int32_t A, std::int32_t L, bool fetch_ahead) {
  vandrel::RNG x(97u);
  vandrel::Simulation sim(x, flavour, vandrel::pinned_clock(1766000000));
  sim.cus = P;
  sim.sup = A;
  sim.l = L;
  sim.fetch_ahead_links = fetch_ahead ? 0 : std::int64_t{1} << 62;
  Outcome out;
  for (std::int32_t r = 1; r <= 2; ++r) {
    sim.r = r;
    sim.initialization();
    sim.model();
    for (std::int32_t i = 1; i <= P; ++i) {
      const auto& c = sim.customer[static_cast<std::size_t>(i)];
      out.links.emplace_back(c.link + 1, c.link + 1 + c.degree);
    }
  }
  out.x_state = x.state();
  out.gnu = sim.gnu_random();
  out.windows = sim.windows_rand();
  return out;
}

}  // namespace

TEST(ModelFetchAhead, SamePicksWithAndWithout) {
  struct Case {
    std::int32_t P, A, L;
  };
  // Capped customers, negative targets, a single supplier, and sizes on
  // both sides of the default threshold.
  const Case cases[] = {{1, 5, 40},      {6, 3, 60},        {50, 10, 20},        {8, 1, 30},
                        {300, 200, 3000}, {3000, 3000, 150000}, {6000, 6000, 300000}};
  for (const auto flavour : {vandrel::LibcFlavour::gnu, vandrel::LibcFlavour::windows}) {
    for (const Case& c : cases) {
      const Outcome with = assemble(flavour, c.P, c.A, c.L, true);
      const Outcome without = assemble(flavour, c.P, c.A, c.L, false);
      ASSERT_EQ(with.links, without.links) << c.P << " " << c.A << " " << c.L;
      EXPECT_EQ(with.x_state, without.x_state);
      EXPECT_TRUE(with.gnu == without.gnu);
      EXPECT_TRUE(with.windows == without.windows);
    }
  }
}
