// The first constructions of RNG racing on several threads: the tables are
// built once and every thread sees them complete. Its own program, so that
// nothing has built the tables before the race starts (run it under the
// thread sanitizer build to check the build-once guard as well).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

#include "vandrel/random/rng.hpp"

namespace {

using vandrel::RNG;

TEST(ZigguratThreads, FirstConstructionsRace) {
  ASSERT_EQ(RNG::kn[0], 0u) << "the tables were built before the race";

  constexpr int threads = 8;
  struct Seen {
    std::uint32_t kn0, kn127, ke0, ke255;
    std::array<double, 64> variates;
  };
  std::vector<Seen> seen(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&seen, t] {
      RNG rng(1u);
      Seen& s = seen[static_cast<std::size_t>(t)];
      s.kn0 = RNG::kn[0];
      s.kn127 = RNG::kn[127];
      s.ke0 = RNG::ke[0];
      s.ke255 = RNG::ke[255];
      for (std::size_t k = 0; k < s.variates.size(); ++k) s.variates[k] = k % 2 ? rng.RNOR() : rng.REXP();
    });
  }
  for (std::thread& th : pool) th.join();

  for (const Seen& s : seen) {
    EXPECT_EQ(s.kn0, 1991057938u);
    EXPECT_EQ(s.kn127, 2010539237u);
    EXPECT_EQ(s.ke0, 3801129273u);
    EXPECT_EQ(s.ke255, 3873074895u);
    EXPECT_EQ(s.variates, seen[0].variates);
  }
  EXPECT_NEAR(seen[0].variates[0], 0.4702155452, 1e-10);  // REXP from the all-ones state
}

}  // namespace
