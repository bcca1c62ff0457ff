// Gamma sampler: the order of draws (boost, shape-1 path, rate scaling),
// the law of the variates against the distribution function, and the
// pinned stream.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "chi_square.hpp"
#include "draw_counting.hpp"
#include "vandrel/random/exact_math.hpp"
#include "vandrel/random/rng.hpp"

namespace {

using vandrel::RNG;
using vandrel::test::draws_between;

TEST(GammaHelpers, IncompleteGammaMatchesClosedForms) {
  // P(1, x) = 1 - e^-x and P(1/2, x) = erf(sqrt(x)), on both sides of a + 1
  // where the helper switches from series to continued fraction.
  for (double x : {0.01, 0.3, 1.0, 1.4, 2.0, 5.0, 20.0}) {
    EXPECT_NEAR(vandrel::test::regularized_gamma_p(1.0, x), -std::expm1(-x), 1e-13) << x;
    EXPECT_NEAR(vandrel::test::regularized_gamma_p(0.5, x), std::erf(std::sqrt(x)), 1e-13) << x;
  }
  // Chi-square with 2 degrees of freedom has tail e^(-x/2).
  EXPECT_NEAR(vandrel::test::chi_square_tail(10.0, 2.0), std::exp(-5.0), 1e-15);
}

// Shapes below 1: the whole shape + 1 draw comes first, then one uniform U,
// and the result is G * U^(1/shape). Checked from many states against a
// separate shape + 1 call and a separate uniform on a copy.
TEST(Gamma, BoostDrawsShapePlusOneThenOneUniform) {
  for (double shape : {0.5, 0.3, 0.999, 1e-4}) {
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
      RNG rng(seed * 7919u);
      RNG ref = rng;
      const double result = rng.gamma(shape, 1.5);
      const double g = ref.gamma(shape + 1.0, 1.5);
      const double u = ref.rand_open01();
      ASSERT_EQ(rng.state(), ref.state()) << shape << " seed " << seed;
      if (shape == 0.5) {
        ASSERT_EQ(result, g * (u * u)) << seed;  // G * U^2
      } else {
        ASSERT_EQ(result, g * vandrel::exact::pow(u, 1.0 / shape)) << shape << " seed " << seed;
      }
      // U^(1/0.0001) underflows to exactly 0 for all but the top ~7% of U.
      if (shape == 1e-4 && u < 0.92) {
        ASSERT_EQ(result, 0.0) << seed;
      }
    }
  }
}

// Shape 1 is on the main path (d = 2/3, c = 1/sqrt(6)): when the first
// normal gives v > 0 and the squeeze accepts, the call takes the normal's
// draws plus exactly one uniform and returns d * v^3. The boost would take
// a whole shape-2 draw and one more uniform.
TEST(Gamma, ShapeOneTakesMainPathAndSqueezeTakesOneNormalOneUniform) {
  const double d = 1.0 - 1.0 / 3.0;
  const double c = 1.0 / std::sqrt(9.0 * d);
  int squeezed = 0;
  for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
    RNG rng(seed);
    RNG ref = rng;
    const double result = rng.gamma(1.0, 1.0);
    const double x = ref.RNOR();
    const double v = 1.0 + c * x;
    const double u = ref.rand_open01();
    if (v > 0.0 && u < 1.0 - 0.0331 * (x * x) * (x * x)) {
      ++squeezed;
      ASSERT_EQ(rng.state(), ref.state()) << seed;
      ASSERT_EQ(result, d * (v * v * v)) << seed;
    }
  }
  EXPECT_GT(squeezed, 1500);  // about 93% of calls at shape 1: the check is not vacuous
}

// The rate divides the accepted value: from the same state, rate 2 gives
// exactly half of rate 1, with the same draws; rate 0.25 gives four times.
TEST(Gamma, RateScalesExactlyWithSameDraws) {
  for (double shape : {0.3, 1.0, 2.5, 100.0}) {
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
      RNG a(seed);
      RNG b(seed);
      RNG c(seed);
      const double x1 = a.gamma(shape, 1.0);
      const double x2 = b.gamma(shape, 2.0);
      const double x4 = c.gamma(shape, 0.25);
      ASSERT_EQ(x2, x1 / 2.0) << shape << " seed " << seed;
      ASSERT_EQ(x4, x1 * 4.0) << shape << " seed " << seed;
      ASSERT_EQ(a.state(), b.state());
      ASSERT_EQ(a.state(), c.state());
    }
  }
}

// A NaN shape is not refused: shape < 1 is false, so it takes the main path,
// where v = 1 + c*x is NaN (never <= 0, so one normal per attempt) and the
// squeeze compares finite numbers; the call draws until the squeeze accepts
// and returns NaN. A NaN rate passes through the plain division: the draws
// are those of rate 1. Either way later calls see the stream advanced.
TEST(Gamma, NaNArgumentsTakeTheirDrawsAndReturnNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  int retried = 0;
  for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
    RNG rng(seed);
    RNG ref = rng;
    ASSERT_TRUE(std::isnan(rng.gamma(nan, 1.0))) << seed;
    for (int attempt = 0;; ++attempt) {
      const double x = ref.RNOR();
      const double u = ref.rand_open01();
      if (u < 1.0 - 0.0331 * (x * x) * (x * x)) break;
      retried += attempt == 0;
    }
    ASSERT_EQ(rng.state(), ref.state()) << seed;
    ASSERT_EQ(rng.gamma(2.0, 1.0), ref.gamma(2.0, 1.0)) << seed;
  }
  EXPECT_GT(retried, 0);  // some calls went round the loop: the replay covers it
  for (double shape : {0.5, 1e-4, 1.0, 2.5}) {
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
      RNG rng(seed);
      RNG ref = rng;
      ASSERT_TRUE(std::isnan(rng.gamma(shape, nan))) << shape << " seed " << seed;
      ref.gamma(shape, 1.0);
      ASSERT_EQ(rng.state(), ref.state()) << shape << " seed " << seed;
    }
  }
}

// Variates into an array: the values, bit for bit, and the stream of as
// many calls, for shapes on both paths and arguments the calls refuse or
// pass through (a NaN shape or rate), for lengths around the block the
// boost fills before taking its pows, with the product formed in logs
// (tiny shape and rate) and with pows the first step hands on (u^(1/shape)
// for shapes below 1/128).
TEST(Gamma, ArrayGivesTheCallsVariatesAndStream) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double shape;
    double rate;
  };
  const Case cases[] = {{0.05, 1.0}, {0.5, 2.5},   {0.999, 1.0}, {0.3, 1e-300}, {1e-5, 1e-310}, {0.001, 1e-320},
                        {0.004, 1.0}, {1.0, 1.0},  {3.5, 0.5},   {nan, 1.0},    {0.5, nan},     {-1.0, 1.0},
                        {0.5, 0.0},   {0.5, -2.0}, {0.5, std::numeric_limits<double>::infinity()}};
  const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); };
  for (const Case& c : cases) {
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{256}, std::size_t{1000}}) {
      RNG rng(20261226u);
      RNG ref = rng;
      std::vector<double> out(n + 1, 7.0);
      rng.gamma(c.shape, c.rate, out.data(), n);
      for (std::size_t j = 0; j < n; ++j) {
        const double want = ref.gamma(c.shape, c.rate);
        ASSERT_TRUE(same(out[j], want))
            << "gamma(" << c.shape << ", " << c.rate << ") element " << j << " of " << n << ": " << out[j] << " vs " << want;
      }
      ASSERT_EQ(out[n], 7.0) << "written past the end";
      ASSERT_EQ(rng.state(), ref.state()) << "gamma(" << c.shape << ", " << c.rate << "), " << n << " variates";
      // The set-up cache left behind serves the next call as the calls' does.
      ASSERT_TRUE(same(rng.gamma(c.shape + 1.0, 1.0), ref.gamma(c.shape + 1.0, 1.0)));
    }
  }
}

// Goodness of fit against the distribution function, over 100 bins of equal
// probability whose edges come from inverting P(shape, x) by bisection.
TEST(Gamma, ChiSquareAgainstDistributionFunction) {
  constexpr int kBins = 100;
  constexpr int kSamples = 100000;
  for (double shape : {0.3, 1.0, 2.5, 100.0}) {
    std::vector<double> edges;
    for (int b = 1; b < kBins; ++b) {
      const double target = static_cast<double>(b) / kBins;
      double lo = 0.0;
      double hi = shape + 50.0 * std::sqrt(shape) + 50.0;
      for (int it = 0; it < 200; ++it) {
        const double mid = 0.5 * (lo + hi);
        (vandrel::test::regularized_gamma_p(shape, mid) < target ? lo : hi) = mid;
      }
      edges.push_back(0.5 * (lo + hi));
    }
    RNG rng(20240601u);
    const double rate = 3.0;
    std::vector<double> observed(kBins, 0.0);
    for (int i = 0; i < kSamples; ++i) {
      const double x = rng.gamma(shape, rate) * rate;
      ASSERT_GE(x, 0.0);
      const auto bin = std::upper_bound(edges.begin(), edges.end(), x) - edges.begin();
      observed[static_cast<std::size_t>(bin)] += 1.0;
    }
    const auto fit = vandrel::test::chi_square(observed, std::vector<double>(kBins, 1.0 / kBins));
    EXPECT_EQ(fit.df, kBins - 1);
    EXPECT_GT(fit.p_value, 1e-6) << "shape " << shape << " chi2 " << fit.statistic;
  }
}

// Reproducibility contract: from RNG(12345) these are the first variates
// and the 32-bit draws each call consumed. Pinned after the tests above
// passed; a change here changes results users have published.
TEST(Gamma, PinnedStream) {
  struct Row {
    double shape;
    double rate;
    double values[4];
    int draws[4];
  };
  const Row rows[] = {
      {0.5, 1.0, {1.4551271777899828, 1.8009285023195287, 0.42662039139925478, 0.86712464146077817}, {3, 3, 3, 3}},
      {1.0, 1.0, {1.3103520747213817, 0.35788410673609844, 0.025902005277011787, 0.57224925729636855}, {2, 2, 2, 2}},
      {2.5, 2.0, {1.6055960736151282, 0.77957855123716613, 0.27499879517508824, 0.99630004882126844}, {2, 2, 2, 2}},
      {100.0, 1.0, {105.9732787062195, 95.156863952248401, 84.353958988597483, 98.457902987874547}, {2, 2, 2, 2}},
  };
  for (const Row& row : rows) {
    RNG rng(12345u);
    for (int i = 0; i < 4; ++i) {
      const RNG before = rng;
      const double x = rng.gamma(row.shape, row.rate);
      EXPECT_EQ(x, row.values[i]) << row.shape << " #" << i;
      EXPECT_EQ(draws_between(before, rng), row.draws[i]) << row.shape << " #" << i;
    }
  }
}

// Digest of a long stream: the sum of 20000 variates from RNG(777), added
// in order, and the state after them. The figures were checked against a
// separate transcription of the algorithm before being pinned.
TEST(Gamma, PinnedLongStreamDigest) {
  struct Row {
    double shape;
    double sum;
    std::array<std::uint32_t, 4> state;
  };
  const Row rows[] = {
      {0.3, 5854.9508552327634, {354800835u, 951487701u, 4177402993u, 3253354548u}},
      {1.0, 19796.903569333816, {2341819646u, 305313565u, 2116544956u, 2375568664u}},
      {2.5, 50057.979228620476, {1131294426u, 515114731u, 2783828931u, 2876465860u}},
      {100.0, 1999873.1839228233, {1915330655u, 727760288u, 3091675598u, 567270594u}},
  };
  for (const Row& row : rows) {
    RNG rng(777u);
    double sum = 0.0;
    for (int i = 0; i < 20000; ++i) sum += rng.gamma(row.shape, 1.0);
    EXPECT_EQ(sum, row.sum) << row.shape;
    EXPECT_EQ(rng.state(), row.state) << row.shape;
  }
}

}  // namespace
