// Poisson sampler: the table method against a plain inversion written out
// here, independence of every result from the cached set-up, the choice of
// method at 10, the law of the variates (chi-square against exact
// probabilities) and the pinned stream.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "forced_draw.hpp"
#include "chi_square.hpp"
#include "draw_counting.hpp"
#include "laws.hpp"
#include "two_threads.hpp"
#include "vandrel/random/exact_math.hpp"
#include "vandrel/random/rng.hpp"

namespace {

using vandrel::RNG;
using vandrel::test::draws_between;

// Inversion without a table: the smallest k with cumulative probability
// >= U, a uniform above the cumulative probability of 35 being drawn again.
// The probabilities are accumulated by the same recurrence, so the
// comparisons see the same doubles.
std::int32_t plain_inversion(double mu, RNG& g) {
  for (;;) {
    const double u = g.rand_open01();
    double p = vandrel::exact::exp(-mu);
    double q = p;
    if (u <= q) return 0;
    for (std::int32_t k = 1; k <= 35; ++k) {
      p = p * (mu / k);
      q = q + p;
      if (u <= q) return k;
    }
  }
}

// The table method gives the plain inversion's value with the same draws,
// whatever the table held before the call: empty (a fresh instance), grown
// by earlier calls with the same mean, or reset by calls with other means
// of either method.
TEST(Poisson, TableMethodIsPlainInversionWhateverTheCache) {
  const double means[] = {1e-12, 0.5, 1.0, 1.5, 2.0, 3.0, 4.5, 9.0, 9.999};
  for (double mu : means) {
    RNG reused(77u);
    RNG interleaved(77u);
    RNG ref(77u);
    for (int i = 0; i < 3000; ++i) {
      const auto before = ref.state();
      const std::int32_t expected = plain_inversion(mu, ref);
      RNG fresh(0u);
      fresh.set_state(before);
      ASSERT_EQ(fresh.poisson(mu), expected) << mu << " #" << i;
      ASSERT_EQ(fresh.state(), ref.state()) << mu << " #" << i;
      ASSERT_EQ(reused.poisson(mu), expected) << mu << " #" << i;
      ASSERT_EQ(reused.state(), ref.state()) << mu << " #" << i;
      // A call with another mean (of either method) replaces the set-up;
      // then the same stream position is restored.
      interleaved.poisson(i % 2 == 0 ? 3.25 : 20.0);
      interleaved.set_state(before);
      ASSERT_EQ(interleaved.poisson(mu), expected) << mu << " #" << i;
      ASSERT_EQ(interleaved.state(), ref.state()) << mu << " #" << i;
    }
  }
}

// Means that alternate on one instance redo their set-up on every call and
// still give what a fresh instance gives from the same state.
TEST(Poisson, AlternatingMeansMatchFreshInstances) {
  const double pairs[][2] = {{3.0, 20.0}, {3.0, 4.0}, {10.0, 10.5}, {37.5, 1000.0}, {9.999, 10.0}, {12.0, 1e6}};
  for (const auto& pair : pairs) {
    RNG rng(4242u);
    for (int i = 0; i < 4000; ++i) {
      const double mu = pair[i % 2];
      RNG fresh(0u);
      fresh.set_state(rng.state());
      ASSERT_EQ(rng.poisson(mu), fresh.poisson(mu)) << mu << " #" << i;
      ASSERT_EQ(rng.state(), fresh.state()) << mu << " #" << i;
    }
  }
}

// A repeated large mean keeps its set-up, including the correction values
// computed by an earlier call that reached the density comparison; the
// results are those of fresh instances.
TEST(Poisson, RepeatedLargeMeanMatchesFreshInstances) {
  for (double mu : {10.0, 10.7, 15.0, 37.5, 1000.0}) {
    RNG rng(99u);
    for (int i = 0; i < 4000; ++i) {
      RNG fresh(0u);
      fresh.set_state(rng.state());
      ASSERT_EQ(rng.poisson(mu), fresh.poisson(mu)) << mu << " #" << i;
      ASSERT_EQ(rng.state(), fresh.state()) << mu << " #" << i;
    }
  }
}

// 10 is the first mean of the normal method: a truncated normal deviate at
// or above floor(mu - 1.1484) is returned at once, with only the normal's
// draws. 9.999 is still the table method (one uniform, plain inversion).
TEST(Poisson, MethodChangesAtTen) {
  int immediate = 0;
  for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
    RNG rng(seed);
    RNG ref = rng;
    const std::int32_t k = rng.poisson(10.0);
    const double g = 10.0 + std::sqrt(10.0) * ref.RNOR();
    if (g >= 0.0 && static_cast<std::int32_t>(g) >= 8) {
      ++immediate;
      ASSERT_EQ(k, static_cast<std::int32_t>(g)) << seed;
      ASSERT_EQ(rng.state(), ref.state()) << seed;
    }
    RNG small(seed);
    RNG small_ref(seed);
    ASSERT_EQ(small.poisson(9.999), plain_inversion(9.999, small_ref)) << seed;
    ASSERT_EQ(draws_between(RNG(seed), small), 1) << seed;
  }
  EXPECT_GT(immediate, 1000);
}

// The largest uniform of all, 4294967296/4294967297, stays below the
// cumulative probability of 35 for every table mean, so the search ends in
// the table; for 9.999 it reaches deep into the tail but not past 35.
TEST(Poisson, LargestUniformStaysInTable) {
  RNG rng(0u);
  rng.set_state(vandrel::test::state_giving_draw(0xFFFFFFFFu));
  RNG ref = rng;
  const std::int32_t k = rng.poisson(9.999);
  EXPECT_EQ(k, plain_inversion(9.999, ref));
  EXPECT_GE(k, 29);
  EXPECT_LE(k, 35);
}

// Chi-square against exact probabilities from lgamma, for both methods and
// either side of 10.
TEST(Poisson, ChiSquareAgainstExactProbabilities) {
  constexpr int kSamples = 200000;
  for (double mu : {0.5, 3.0, 9.999, 10.0, 10.5, 37.5, 1000.0}) {
    const int top = static_cast<int>(mu + 12.0 * std::sqrt(mu) + 20.0);
    std::vector<double> probability(static_cast<std::size_t>(top) + 2, 0.0);
    double sum = 0.0;
    for (int k = 0; k <= top; ++k) {
      probability[static_cast<std::size_t>(k)] = std::exp(vandrel::test::log_poisson_pmf(mu, k));
      sum += probability[static_cast<std::size_t>(k)];
    }
    probability.back() = std::max(0.0, 1.0 - sum);
    std::vector<double> observed(probability.size(), 0.0);
    RNG rng(31337u);
    for (int i = 0; i < kSamples; ++i) {
      const std::int32_t k = rng.poisson(mu);
      ASSERT_GE(k, 0);
      observed[static_cast<std::size_t>(std::min(k, top + 1))] += 1.0;
    }
    const auto fit = vandrel::test::chi_square(observed, probability);
    EXPECT_GT(fit.df, 1);
    EXPECT_GT(fit.p_value, 1e-6) << "mu " << mu << " chi2 " << fit.statistic << " df " << fit.df;
  }
}

// Very large means: mean and variance as z-scores (the variance of the
// sample variance of a Poisson is about 2 mu^2 / N for large mu).
TEST(Poisson, LargeMeansCentreAndSpread) {
  constexpr int kSamples = 20000;
  for (double mu : {1e6, 2.0e9}) {
    RNG rng(8u);
    double sum = 0.0;
    double sum2 = 0.0;
    for (int i = 0; i < kSamples; ++i) {
      const double x = rng.poisson(mu) - mu;
      sum += x;
      sum2 += x * x;
    }
    const double mean = sum / kSamples;
    const double var = sum2 / kSamples - mean * mean;
    EXPECT_LT(std::fabs(mean) / std::sqrt(mu / kSamples), 5.0) << mu;
    EXPECT_LT(std::fabs(var - mu) / (mu * std::sqrt(2.0 / kSamples)), 5.0) << mu;
  }
}

// Reproducibility contract: from RNG(12345) these are the first variates
// and the 32-bit draws each call consumed. Pinned after the tests above
// passed; a change here changes results users have published.
TEST(Poisson, PinnedStream) {
  struct Row {
    double mu;
    std::int32_t values[6];
    int draws[6];
  };
  const Row rows[] = {
      {3.0, {2, 3, 5, 3, 3, 3}, {1, 1, 1, 1, 1, 1}},
      {9.999, {8, 9, 13, 9, 11, 10}, {1, 1, 1, 1, 1, 1}},
      {10.0, {11, 14, 8, 18, 4, 9}, {1, 1, 1, 1, 2, 1}},
      {37.5, {41, 47, 34, 27, 36, 39}, {1, 1, 2, 2, 1, 1}},
      {1000.0, {1019, 1049, 985, 948, 996, 963}, {1, 1, 2, 2, 2, 2}},
  };
  for (const Row& row : rows) {
    RNG rng(12345u);
    for (int i = 0; i < 6; ++i) {
      const RNG before = rng;
      EXPECT_EQ(rng.poisson(row.mu), row.values[i]) << row.mu << " #" << i;
      EXPECT_EQ(draws_between(before, rng), row.draws[i]) << row.mu << " #" << i;
    }
  }
}

// Digest of a long stream: the sum of 20000 variates from RNG(777) and the
// state after them. It pins every path of the sampler, including those too
// rare or too subtle in effect for the chi-square test (the density-step
// polynomial, the envelope's sign convention). The figures were checked
// against a separate transcription of the algorithm before being pinned.
TEST(Poisson, PinnedLongStreamDigest) {
  struct Row {
    double mu;
    std::int64_t sum;
    std::array<std::uint32_t, 4> state;
  };
  const Row rows[] = {
      {3.0, 59833, {686280462u, 153594762u, 1255250277u, 610829609u}},
      {9.999, 199689, {686280462u, 153594762u, 1255250277u, 610829609u}},
      {10.0, 200044, {2115875002u, 590098007u, 4028915379u, 298380468u}},
      {10.5, 209859, {420729954u, 1156674430u, 182264561u, 3875309359u}},
      {37.5, 749137, {2186634761u, 324751877u, 3360357588u, 2602470246u}},
      {1000.0, 19992732, {1311083535u, 656569407u, 2365131025u, 835188394u}},
      {1e6, 19999774825, {131432431u, 903272576u, 2394826220u, 1477719022u}},
  };
  for (const Row& row : rows) {
    RNG rng(777u);
    std::int64_t sum = 0;
    for (int i = 0; i < 20000; ++i) sum += rng.poisson(row.mu);
    EXPECT_EQ(sum, row.sum) << row.mu;
    EXPECT_EQ(rng.state(), row.state) << row.mu;
  }
}

// Set-ups belong to their instance: two instances on two threads, each
// switching between table and normal means so that every call rewrites its
// set-up, give exactly what they give one after the other. With a set-up
// shared between instances the table of one mean would serve the other.
TEST(Poisson, InstancesOnTwoThreadsShareNoSetUp) {
  constexpr int kCalls = 100000;
  const double means[2][3] = {{3.0, 7.5, 40.0}, {4.0, 9.5, 12.0}};
  vandrel::test::expect_instances_independent(kCalls,
                                              [&](RNG& rng, int which, int i) { return rng.poisson(means[which][i % 3]); });
}

}  // namespace
