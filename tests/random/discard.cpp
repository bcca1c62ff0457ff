// Skipping exponential draws must leave the stream exactly where the same
// number of REXP() calls would, slow paths and tails included.

#include <gtest/gtest.h>

#include "vandrel/random/rng.hpp"

TEST(DiscardREXP, LeavesTheStateOfThatManyCalls) {
  for (std::uint32_t seed : {1u, 2u, 12345u, 4294967295u, 0u}) {
    for (std::uint64_t n : {0u, 1u, 2u, 37u, 1000u, 250000u}) {
      vandrel::RNG called(seed), skipped(seed);
      for (std::uint64_t k = 0; k < n; ++k) static_cast<void>(called.REXP());
      skipped.discard_REXP(n);
      ASSERT_EQ(skipped.state(), called.state()) << "seed " << seed << ", n " << n;
      // And the streams go on together.
      EXPECT_EQ(skipped.REXP(), called.REXP());
    }
  }
}
