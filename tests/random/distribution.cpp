// REXP and RNOR against their exact distributions, from fixed seeds, and
// the measured share of calls that the fast path answers.
//
// Thresholds: chi-square p-values above 1e-6, z-scores within 5. A correct
// sampler fails one of them with a probability far below 1e-6; the seeds
// are fixed, so the outcome never changes anyway.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <vector>

#include "chi_square.hpp"
#include "vandrel/random/rng.hpp"

namespace {

using vandrel::RNG;

constexpr int samples = 2'000'000;

struct Distribution {
  const char* name;
  std::function<double(RNG&)> draw;
  std::function<double(double)> cdf;   // P(X <= x)
  double mean;
  double variance;
  double fourth_central;  // E[(X - mean)^4], for the variance's z-score
  // Tails beyond the ziggurat's base layer: upper start (X > upper) and, for
  // the normal, the mirrored lower tail (X < -upper).
  double upper;
  bool two_sided;
  std::uint32_t seed;
};

double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

const Distribution distributions[] = {
    {"REXP", [](RNG& r) { return r.REXP(); }, [](double x) { return x <= 0.0 ? 0.0 : -std::expm1(-x); },
     1.0, 1.0, 9.0, 7.69711, false, 20240607u},
    {"RNOR", [](RNG& r) { return r.RNOR(); }, normal_cdf, 0.0, 1.0, 3.0, 3.44262, true, 19640101u},
};

// Chi-square of counts in equally likely buckets, as a p-value.
double equal_buckets_p_value(const std::vector<double>& counts) {
  const std::vector<double> each(counts.size(), 1.0 / static_cast<double>(counts.size()));
  return vandrel::test::chi_square(counts, each).p_value;
}

TEST(Distribution, MatchesTheExactLaw) {
  for (const Distribution& d : distributions) {
    SCOPED_TRACE(d.name);
    RNG rng(d.seed);

    constexpr std::size_t buckets = 1000;
    constexpr std::size_t tail_buckets = 10;
    std::vector<double> counts(buckets, 0.0);
    // Tail samples bucketed by their conditional law beyond the start, so
    // that the tail's shape is tested and not only its weight.
    std::vector<double> tail_counts(tail_buckets, 0.0);
    const double tail_p = 1.0 - d.cdf(d.upper);  // P(X > upper)
    double upper_hits = 0.0;
    double lower_hits = 0.0;
    double sum = 0.0;
    std::vector<double> xs(samples);

    for (int k = 0; k < samples; ++k) {
      const double x = d.draw(rng);
      xs[static_cast<std::size_t>(k)] = x;
      sum += x;
      const double u = d.cdf(x);
      const auto b = std::min(buckets - 1, static_cast<std::size_t>(u * static_cast<double>(buckets)));
      counts[b] += 1.0;
      if (x > d.upper || (d.two_sided && x < -d.upper)) {
        const bool upper = x > d.upper;
        (upper ? upper_hits : lower_hits) += 1.0;
        // Conditional CDF beyond the start, mirrored for the lower tail.
        const double beyond = upper ? 1.0 - d.cdf(x) : d.cdf(x);
        const double cond = 1.0 - beyond / tail_p;
        const auto tb = std::min(tail_buckets - 1, static_cast<std::size_t>(cond * static_cast<double>(tail_buckets)));
        tail_counts[tb] += 1.0;
      }
    }

    const double n = samples;
    EXPECT_GT(equal_buckets_p_value(counts), 1e-6);

    const double mean = sum / n;
    double m2 = 0.0;
    for (double x : xs) m2 += (x - mean) * (x - mean);
    const double var = m2 / (n - 1.0);
    EXPECT_LT(std::abs(mean - d.mean) / std::sqrt(d.variance / n), 5.0) << "mean " << mean;
    const double var_sd = std::sqrt((d.fourth_central - d.variance * d.variance) / n);
    EXPECT_LT(std::abs(var - d.variance) / var_sd, 5.0) << "variance " << var;

    // Weight of each tail: binomial counts against n * P(tail).
    const double expected_hits = n * tail_p;
    const double hits_sd = std::sqrt(n * tail_p * (1.0 - tail_p));
    EXPECT_LT(std::abs(upper_hits - expected_hits) / hits_sd, 5.0) << "upper tail " << upper_hits;
    if (d.two_sided) {
      EXPECT_LT(std::abs(lower_hits - expected_hits) / hits_sd, 5.0) << "lower tail " << lower_hits;
    }
    const double in_tails = upper_hits + lower_hits;
    ASSERT_GT(in_tails, 100.0);
    EXPECT_GT(equal_buckets_p_value(tail_counts), 1e-6);
  }
}

// The fast path costs exactly one 32-bit draw and every slow path at least
// two, so comparing states tells which path each call took; no counter is
// needed in the samplers. The expected share follows from the tables: for a
// uniform draw, P(fast) = mean over the layers of (limit / scale).
TEST(Distribution, FastPathShare) {
  struct Case {
    const char* name;
    std::function<double(RNG&)> draw;
    const std::uint32_t* limits;
    std::size_t layers;
    double scale;
  };
  RNG probe(1u);  // builds the tables
  const Case cases[] = {
      {"REXP", [](RNG& r) { return r.REXP(); }, RNG::ke, 256, 4294967296.0},
      // |h| < kn[i] holds for about 2 kn[i] of the 2^32 draws: both signs.
      {"RNOR", [](RNG& r) { return r.RNOR(); }, RNG::kn, 128, 2147483648.0},
  };
  constexpr int calls = 1'000'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double expected = 0.0;
    for (std::size_t i = 0; i < c.layers; ++i) expected += static_cast<double>(c.limits[i]) / c.scale;
    expected /= static_cast<double>(c.layers);

    RNG rng(777u);
    int fast = 0;
    for (int k = 0; k < calls; ++k) {
      RNG one_draw = rng;
      one_draw.rand_int32();
      c.draw(rng);
      if (rng.state() == one_draw.state()) ++fast;
    }
    const double share = fast / static_cast<double>(calls);
    const double sd = std::sqrt(expected * (1.0 - expected) / calls);
    std::cout << c.name << " fast-path share " << share << " (expected " << expected << ")\n";
    EXPECT_LT(std::abs(share - expected) / sd, 5.0);
  }
}

}  // namespace
