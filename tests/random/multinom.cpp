// Multinomial sampler: weight cases with their exact counts and draws, the
// conditional-binomial draws themselves, normalisation, the sum invariant
// and the marginal means.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "draw_counting.hpp"
#include "vandrel/random/rng.hpp"

namespace {

using vandrel::RNG;
using vandrel::test::draws_between;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Cases whose counts are fixed without a single draw: n = 0, no valid
// positive weight, a share that reaches 1, and K = 1.
TEST(Multinom, CasesDecidedWithoutDraws) {
  struct Case {
    std::uint32_t n;
    std::vector<double> weights;
    std::vector<std::uint32_t> counts;
  };
  const Case cases[] = {
      {0, {1.0, 2.0, 3.0}, {0, 0, 0}},
      {50, {0.0, 0.0, 0.0}, {0, 0, 0}},
      {50, {-1.0, kNaN, -0.0}, {0, 0, 0}},
      {50, {0.0, 0.0, 5.0}, {0, 0, 50}},
      {50, {3.0, -1.0}, {50, 0}},
      {50, {3.0, kNaN}, {50, 0}},
      {50, {3.0, 0.0, -2.0, kNaN}, {50, 0, 0, 0}},
      {50, {2.0}, {50}},
      {50, {0.0}, {0}},
      {50, {kNaN}, {0}},
      {4294967295u, {0.0, 7.0}, {0, 4294967295u}},
  };
  for (const Case& c : cases) {
    RNG rng(11u);
    const auto before = rng.state();
    std::vector<std::uint32_t> counts(c.weights.size() + 3, 99u);  // resized by the call
    rng.multinom(c.n, c.weights, counts);
    EXPECT_EQ(counts, c.counts) << "n " << c.n << " K " << c.weights.size();
    EXPECT_EQ(rng.state(), before) << "n " << c.n << " K " << c.weights.size();
  }
}

TEST(Multinom, NoCategoriesWritesNothing) {
  RNG rng(11u);
  std::uint32_t sentinel = 99u;
  const double w = 1.0;
  rng.multinom(10u, &w, 0u, &sentinel);
  EXPECT_EQ(sentinel, 99u);
  std::vector<std::uint32_t> counts;
  rng.multinom(10u, std::vector<double>{}, counts);
  EXPECT_TRUE(counts.empty());
  // Array form: every count is zeroed, even when no trial is placed.
  std::uint32_t three[3] = {7u, 7u, 7u};
  const double zeros[3] = {0.0, 0.0, 0.0};
  rng.multinom(10u, zeros, 3u, three);
  EXPECT_EQ(three[0] + three[1] + three[2], 0u);
}

// Each category but the last draws binomial(w[k] / S, remaining) where S is
// the weight not yet used; categories with zero or invalid weight draw
// nothing; the last takes the rest. Checked against the binomial sampler
// called directly on a copy.
TEST(Multinom, ConditionalBinomialDraws) {
  const std::vector<std::vector<double>> weight_sets = {
      {2.0, 2.0}, {1.0, 2.0, 3.0, 4.0}, {0.0, 5.0, kNaN, 1.0, -3.0, 2.0}, {1e-3, 1.0, 1e3}};
  for (const auto& w : weight_sets) {
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
      for (std::uint32_t n : {1u, 37u, 1000u}) {
        RNG rng(seed);
        RNG ref(seed);
        std::vector<std::uint32_t> counts;
        rng.multinom(n, w, counts);
        double s = 0.0;
        for (double x : w) s += (x >= 0.0) ? x : 0.0;
        std::vector<std::uint32_t> expected(w.size(), 0u);
        std::uint32_t left = n;
        for (std::size_t k = 0; k + 1 < w.size() && left > 0; ++k) {
          const double wk = w[k] >= 0.0 ? w[k] : 0.0;
          if (wk > 0.0) {
            expected[k] = static_cast<std::uint32_t>(ref.binomial(wk / s, static_cast<std::int32_t>(left)));
          }
          left -= expected[k];
          s -= wk;
        }
        expected.back() = left;
        ASSERT_EQ(counts, expected) << "seed " << seed << " n " << n;
        ASSERT_EQ(rng.state(), ref.state()) << "seed " << seed << " n " << n;
      }
    }
  }
}

// Weights need no normalising: {1, 3} and {0.25, 0.75} (and {2, 6}) make
// the same draws and give the same counts from the same state.
TEST(Multinom, ScaleOfWeightsDoesNotMatter) {
  const std::vector<double> a = {1.0, 3.0};
  const std::vector<double> b = {0.25, 0.75};
  const std::vector<double> c = {2.0, 6.0};
  for (std::uint32_t seed = 1; seed <= 500; ++seed) {
    RNG ra(seed);
    RNG rb(seed);
    RNG rc(seed);
    std::vector<std::uint32_t> ca;
    std::vector<std::uint32_t> cb;
    std::vector<std::uint32_t> cc;
    ra.multinom(100u, a, ca);
    rb.multinom(100u, b, cb);
    rc.multinom(100u, c, cc);
    ASSERT_EQ(ca, cb) << seed;
    ASSERT_EQ(ca, cc) << seed;
    ASSERT_EQ(ra.state(), rb.state());
    ASSERT_EQ(ra.state(), rc.state());
  }
}

// Counts sum to n for every weight vector with a valid positive weight,
// over random vectors mixing zeros, negatives, NaN, tiny and huge values.
TEST(Multinom, CountsSumToN) {
  RNG pick(123u);
  const double palette[] = {0.0, -1.0, kNaN, 1e-300, 0.5, 1.0, 7.0, 1e12, 1e300, 3.0};
  for (int trial = 0; trial < 3000; ++trial) {
    const std::size_t k = 1 + pick.rand_int32() % 8u;
    std::vector<double> w(k);
    bool valid = false;
    for (double& x : w) {
      x = palette[pick.rand_int32() % 10u];
      valid = valid || x > 0.0;
    }
    const std::uint32_t n = pick.rand_int32() % 5000u;
    std::vector<std::uint32_t> counts;
    pick.multinom(n, w, counts);
    ASSERT_EQ(counts.size(), k);
    const std::uint64_t sum = std::accumulate(counts.begin(), counts.end(), std::uint64_t{0});
    ASSERT_EQ(sum, valid ? n : 0u) << "trial " << trial;
    for (std::size_t j = 0; j < k; ++j) {
      if (!(w[j] > 0.0) && j + 1 < k) {
        ASSERT_EQ(counts[j], 0u) << "trial " << trial;
      }
    }
  }
}

// The marginal count of each category is binomial(n, w / sum): its mean
// over many calls, as a z-score, and its variance.
TEST(Multinom, MarginalsMatchBinomialMoments) {
  const std::vector<double> w = {1.0, 2.0, 3.0, 4.0, 0.5};
  const double total = 10.5;
  constexpr std::uint32_t n = 1000;
  constexpr int kCalls = 20000;
  RNG rng(555u);
  std::vector<double> sum(w.size(), 0.0);
  std::vector<double> sum2(w.size(), 0.0);
  std::vector<std::uint32_t> counts;
  for (int i = 0; i < kCalls; ++i) {
    rng.multinom(n, w, counts);
    for (std::size_t j = 0; j < w.size(); ++j) {
      sum[j] += counts[j];
      sum2[j] += static_cast<double>(counts[j]) * counts[j];
    }
  }
  for (std::size_t j = 0; j < w.size(); ++j) {
    const double p = w[j] / total;
    const double mean = n * p;
    const double var = n * p * (1.0 - p);
    const double m = sum[j] / kCalls;
    const double v = sum2[j] / kCalls - m * m;
    EXPECT_LT(std::fabs(m - mean) / std::sqrt(var / kCalls), 5.0) << "category " << j;
    // The sample variance of a near-normal count has sd about var*sqrt(2/N).
    EXPECT_LT(std::fabs(v - var) / (var * std::sqrt(2.0 / kCalls)), 5.0) << "category " << j;
  }
}

}  // namespace
