// Skipping exponential draws must leave the stream exactly where the same
// number of REXP() calls would, slow paths and tails included.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "vandrel/random/detail/rexp_skip.hpp"
#include "vandrel/random/exact_math.hpp"
#include "vandrel/random/kiss_jump.hpp"
#include "vandrel/random/rng.hpp"

namespace {

using State = std::array<std::uint32_t, 4>;

State after_calls(const State& s, std::uint64_t n) {
  vandrel::RNG rng(0u);
  rng.set_state(s);
  for (std::uint64_t k = 0; k < n; ++k) static_cast<void>(rng.REXP());
  return rng.state();
}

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

// The walk over draws made in lanes, around the sizes of its stretches,
// from states of every kind (multiply-with-carry words above their modulus
// among them), and with fewer spare draws than it keeps, so that slow paths
// run past a stretch's end.
TEST(DiscardREXP, LaneWalkLandsWhereCallsDo) {
  constexpr std::uint32_t mz = vandrel::KissJump::z_modulus, mw = vandrel::KissJump::w_modulus;
  std::vector<State> states = {{mz, 3u * mw, 5u, 7u}, {0xFFFFFFFFu, 2u * mw, 0xFFFFFFFFu, 0u}, {0u, 0u, 0u, 99u},
                               {0x9069FFFFu, 0xFFFFFFFFu, 1u, 1u}};
  std::mt19937 mt(31u);
  const auto words = [&mt] { return static_cast<std::uint32_t>(mt()); };
  for (int k = 0; k < 12; ++k) states.push_back({words(), words(), words(), words()});

  for (unsigned spare : {16u, 2u, 0u}) {
    vandrel::detail::RexpSkipCounts total;
    for (std::uint64_t n : {2047u, 4095u, 4096u, 4097u, 8193u, 12289u, 60000u}) {
      for (const State& start : states) {
        State s = start;
        const auto counts = vandrel::detail::skip_REXP(s, n, spare);
        ASSERT_EQ(s, after_calls(start, n)) << "spare " << spare << ", n " << n << ", from " << start[0];
        total.slow += counts.slow;
        total.exact_wedge += counts.exact_wedge;
        total.overruns += counts.overruns;
      }
    }
    // The rare branches did run: slow paths, wedge tests left to exp, and,
    // without spare draws, slow paths that ran past a stretch.
    EXPECT_GT(total.slow, 1000u);
    EXPECT_GT(total.exact_wedge, 0u);
    if (spare == 0) {
      EXPECT_GT(total.overruns, 0u);
    }
  }
}

// The wedge test the walk makes, against efix's own comparison (the
// correctly rounded exp against the uniform height), for uniforms on both
// sides of the curve and right at it, in every layer, at both ends of its
// wedge and inside.
TEST(DiscardREXP, WedgeTestsAgreeWithExpEverywhere) {
  using vandrel::RNG;
  RNG::zigset();
  std::mt19937 mt(5u);
  const auto words = [&mt] { return static_cast<std::uint32_t>(mt()); };
  vandrel::detail::RexpSkipCounts counts;
  std::uint64_t tests = 0, accepted = 0;
  for (std::uint32_t i = 1; i < 256; ++i) {
    std::vector<std::uint32_t> draws = {RNG::ke[i], RNG::ke[i] + 1u, 0xFFFFFFFFu,
                                        RNG::ke[i] + (0xFFFFFFFFu - RNG::ke[i]) / 2u};
    for (int k = 0; k < 4; ++k) draws.push_back(RNG::ke[i] + words() % (0xFFFFFFFFu - RNG::ke[i]));
    for (std::uint32_t j : draws) {
      const double x = static_cast<double>(j) * RNG::we[i];
      const double curve = vandrel::exact::exp(-x);
      const double fall = RNG::fe[i - 1] - RNG::fe[i];
      // The draw whose uniform gives the height nearest the curve.
      const double at = (curve - RNG::fe[i]) / fall * 4294967297.0 - 1.0;
      std::vector<std::uint32_t> uniforms;
      for (int d = -40; d <= 40; ++d) {
        const double k = at + d;
        if (k >= 0.0 && k <= 4294967295.0) uniforms.push_back(static_cast<std::uint32_t>(k));
      }
      for (std::uint64_t d = 0; d <= 64; ++d) uniforms.push_back(static_cast<std::uint32_t>(0xFFFFFFFFull * d / 64));
      for (std::uint32_t k : uniforms) {
        const double u = (static_cast<double>(k) + 1.0) / 4294967297.0;
        const bool expected = curve > RNG::fe[i] + u * fall;
        ASSERT_EQ(vandrel::detail::wedge_accepts(j, i, k, counts), expected) << "layer " << i << ", j " << j << ", k " << k;
        ++tests;
        accepted += expected;
      }
    }
  }
  // Both answers occur, and the bounds settled most tests without exp.
  EXPECT_GT(accepted, tests / 4);
  EXPECT_LT(accepted, tests * 3 / 4);
  EXPECT_LT(counts.exact_wedge, tests / 2);
}

}  // namespace
