// The customers' fitness values are the replicate's first P uniforms in
// ascending order, for every P: small ones and the large ones that take the
// radix path, with ties (the Windows generator has only 32768 values).

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "vandrel/simulation/simulation.hpp"

namespace {

template <class Libc>
std::vector<float> sorted_draws(std::uint32_t seed, std::int32_t P) {
  Libc g(seed);
  std::vector<float> v;
  for (std::int32_t i = 0; i < P; ++i) v.push_back(static_cast<float>(g.random()) / Libc::divisor);
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(InitializationSort, FitnessIsTheAscendingSortOfTheDraws) {
  for (const auto flavour : {vandrel::LibcFlavour::gnu, vandrel::LibcFlavour::windows}) {
    for (const std::int32_t P : {1, 2, 255, 256, 257, 1000, 40000, 100000}) {
      vandrel::RNG x(3u);
      const std::int64_t clock = 1700000000;
      vandrel::Simulation sim(x, flavour, vandrel::pinned_clock(clock));
      sim.cus = P;
      sim.sup = 10;
      sim.l = 2 * P;
      sim.r = 3;
      sim.initialization();
      const auto seed = static_cast<std::uint32_t>(clock * 3);
      const std::vector<float> expected = flavour == vandrel::LibcFlavour::gnu
                                              ? sorted_draws<vandrel::GnuRandom>(seed, P)
                                              : sorted_draws<vandrel::WindowsRand>(seed, P);
      for (std::int32_t i = 1; i <= P; ++i) {
        ASSERT_EQ(sim.customer[static_cast<std::size_t>(i)].fitness, expected[static_cast<std::size_t>(i - 1)])
            << "P " << P << ", customer " << i;
      }
    }
  }
}
