// Binomial sampler: inversion against a search written out here, the
// choice of method at n p' = 30, reflection, independence of every result
// from the cached set-up, the law of the variates (chi-square against
// exact probabilities, both methods, p either side of 0.5), the largest n,
// and the pinned stream.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "chi_square.hpp"
#include "draw_counting.hpp"
#include "laws.hpp"
#include "two_threads.hpp"
#include "vandrel/random/exact_math.hpp"
#include "vandrel/random/rng.hpp"

namespace {

using vandrel::RNG;
using vandrel::test::draws_between;

constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

// Sequential search up from 0 on the probabilities f(k) = f(k-1) (g/k - r)
// with f(0) = (1-p')^n, restarting after 111; reflected for p > 0.5.
std::int32_t plain_inversion(double p, std::int32_t n, RNG& rng) {
  const double pr = std::min(p, 1.0 - p);
  const double q = 1.0 - pr;
  const double r = pr / q;
  const double g = r * (static_cast<double>(n) + 1.0);
  std::int32_t ix = 0;
  for (bool found = false; !found;) {
    double u = rng.rand_open01();
    double f = vandrel::exact::pow(q, static_cast<double>(n));
    for (ix = 0; ix <= 111; ++ix) {
      if (u < f) {
        found = true;
        break;
      }
      u -= f;
      f *= g / (ix + 1) - r;
    }
  }
  return p > 0.5 ? n - ix : ix;
}

// Inversion gives the plain search's value with one uniform, whatever the
// set-up held: a fresh instance, a repeated key, or a key replaced by a
// call with another (p, n).
TEST(Binomial, InversionIsPlainSearchWhateverTheCache) {
  struct Case {
    double p;
    std::int32_t n;
  };
  const Case cases[] = {{0.25, 119}, {0.5, 20}, {0.7, 10}, {0.3, 10}, {0.99, 100},
                        {0.2, 149}, {1e-9, kIntMax}, {0.999999, 1000000}};
  for (const Case& c : cases) {
    RNG reused(5u);
    RNG interleaved(5u);
    RNG ref(5u);
    for (int i = 0; i < 3000; ++i) {
      const auto before = ref.state();
      const std::int32_t expected = plain_inversion(c.p, c.n, ref);
      RNG fresh(0u);
      fresh.set_state(before);
      ASSERT_EQ(fresh.binomial(c.p, c.n), expected) << c.p << "," << c.n << " #" << i;
      ASSERT_EQ(fresh.state(), ref.state());
      ASSERT_EQ(reused.binomial(c.p, c.n), expected) << c.p << "," << c.n << " #" << i;
      ASSERT_EQ(reused.state(), ref.state());
      // Same p with another n, and the reflected p, replace the key.
      interleaved.binomial(c.p, i % 2 == 0 ? c.n - 1 : 300);
      interleaved.binomial(1.0 - c.p, c.n);
      interleaved.set_state(before);
      ASSERT_EQ(interleaved.binomial(c.p, c.n), expected) << c.p << "," << c.n << " #" << i;
      ASSERT_EQ(interleaved.state(), ref.state());
    }
  }
}

// n p' = 30 exactly (n = 120, p = 0.25) is BTPE: an even number of draws,
// at least 2, per call. n = 119 (n p' = 29.75) is inversion: one draw per
// call in practice. The same holds after reflection (p = 0.75).
TEST(Binomial, MethodChangesAtReducedMeanThirty) {
  for (double p : {0.25, 0.75}) {
    RNG btpe(3u);
    RNG inversion(3u);
    for (int i = 0; i < 2000; ++i) {
      const RNG b0 = btpe;
      const std::int32_t x = btpe.binomial(p, 120);
      ASSERT_TRUE(x >= 0 && x <= 120);
      const int db = draws_between(b0, btpe);
      ASSERT_GE(db, 2) << i;
      ASSERT_EQ(db % 2, 0) << i;
      const RNG i0 = inversion;
      const std::int32_t y = inversion.binomial(p, 119);
      ASSERT_TRUE(y >= 0 && y <= 119);
      ASSERT_EQ(draws_between(i0, inversion), 1) << i;
    }
  }
}

// p > 0.5 works with p' = 1 - p and returns n minus the sample: from the
// same state, binomial(p, n) = n - binomial(1 - p, n) with the same draws,
// in both methods (1 - p and p reduce to the same p').
TEST(Binomial, ReflectionAboveOneHalf) {
  struct Case {
    double p;
    std::int32_t n;
  };
  const Case cases[] = {{0.7, 10}, {0.6, 40}, {0.7, 1000}, {0.9, 100000}, {0.75, 120}, {0.5000001, kIntMax}};
  for (const Case& c : cases) {
    for (std::uint32_t seed = 1; seed <= 500; ++seed) {
      RNG a(seed);
      RNG b(seed);
      const std::int32_t high = a.binomial(c.p, c.n);
      const std::int32_t low = b.binomial(1.0 - c.p, c.n);
      ASSERT_EQ(high, c.n - low) << c.p << "," << c.n << " seed " << seed;
      ASSERT_EQ(a.state(), b.state());
    }
  }
}

// BTPE keys: a repeated (p, n) and alternation between keys that differ in
// p only, in n only, or by reflection give what fresh instances give.
TEST(Binomial, SetUpReuseAndAlternationMatchFreshInstances) {
  struct Key {
    double p;
    std::int32_t n;
  };
  const Key sequences[][2] = {
      {{0.3, 100}, {0.3, 100}},   {{0.3, 100}, {0.7, 100}}, {{0.3, 100}, {0.3, 101}},
      {{0.3, 100}, {0.31, 100}},  {{0.25, 120}, {0.25, 119}}, {{0.01, 1000000}, {0.5, 50}},
  };
  for (const auto& seq : sequences) {
    RNG rng(2024u);
    for (int i = 0; i < 4000; ++i) {
      const Key& k = seq[i % 2];
      RNG fresh(0u);
      fresh.set_state(rng.state());
      ASSERT_EQ(rng.binomial(k.p, k.n), fresh.binomial(k.p, k.n)) << k.p << "," << k.n << " #" << i;
      ASSERT_EQ(rng.state(), fresh.state());
    }
  }
}

// Chi-square against exact probabilities from lgamma, with every result
// checked to lie in [0, n].
TEST(Binomial, ChiSquareAgainstExactProbabilities) {
  struct Case {
    double p;
    std::int32_t n;
  };
  const Case cases[] = {
      {0.2, 50},     {0.8, 50},      {0.25, 119},  {0.02, 1000},               // inversion
      {0.25, 120},   {0.3, 1000},    {0.7, 1000},  {0.5, 61},   {0.5, 10000}, // BTPE
      {0.1, 100000}, {0.96, 1000},   {0.04, 5000},
  };
  constexpr int kSamples = 200000;
  for (const Case& c : cases) {
    std::vector<double> probability(static_cast<std::size_t>(c.n) + 1);
    for (std::int32_t k = 0; k <= c.n; ++k) {
      probability[static_cast<std::size_t>(k)] = std::exp(vandrel::test::log_binomial_pmf(c.p, c.n, k));
    }
    std::vector<double> observed(probability.size(), 0.0);
    RNG rng(271828u);
    for (int i = 0; i < kSamples; ++i) {
      const std::int32_t k = rng.binomial(c.p, c.n);
      ASSERT_TRUE(k >= 0 && k <= c.n) << k;
      observed[static_cast<std::size_t>(k)] += 1.0;
    }
    const auto fit = vandrel::test::chi_square(observed, probability);
    EXPECT_GT(fit.df, 1);
    EXPECT_GT(fit.p_value, 1e-6) << "p " << c.p << " n " << c.n << " chi2 " << fit.statistic << " df "
                                 << fit.df;
  }
}

// n = 2147483647 (n + 1 does not fit an int): results stay in [0, n] and
// centre on n p with spread sqrt(n p q), in both methods and reflected.
TEST(Binomial, LargestCountKeepsItsLaw) {
  constexpr int kSamples = 20000;
  for (double p : {1e-9, 0.5, 0.3, 1.0 - 1e-9, 0.999}) {
    RNG rng(6u);
    const double n = kIntMax;
    const double mean = n * p;
    const double sd = std::sqrt(n * p * (1.0 - p));
    double sum = 0.0;
    for (int i = 0; i < kSamples; ++i) {
      const std::int32_t k = rng.binomial(p, kIntMax);
      ASSERT_GE(k, 0);
      sum += k - mean;
    }
    EXPECT_LT(std::fabs(sum / kSamples) / (sd / std::sqrt(kSamples)), 5.0) << p;
  }
}

// Reproducibility contract: from RNG(12345) these are the first variates
// and the 32-bit draws each call consumed. Pinned after the tests above
// passed; a change here changes results users have published.
TEST(Binomial, PinnedStream) {
  struct Row {
    double p;
    std::int32_t n;
    std::int32_t values[6];
    int draws[6];
  };
  const Row rows[] = {
      {0.3, 10, {2, 3, 5, 3, 3, 3}, {1, 1, 1, 1, 1, 1}},
      {0.25, 120, {32, 25, 22, 36, 18, 28}, {2, 12, 4, 2, 6, 4}},
      {0.7, 1000, {701, 687, 690, 678, 700, 726}, {2, 2, 2, 2, 2, 4}},
      {0.1, 100000, {9981, 10054, 10098, 9978, 9815, 10053}, {2, 4, 2, 2, 4, 2}},
  };
  for (const Row& row : rows) {
    RNG rng(12345u);
    for (int i = 0; i < 6; ++i) {
      const RNG before = rng;
      EXPECT_EQ(rng.binomial(row.p, row.n), row.values[i]) << row.p << "," << row.n << " #" << i;
      EXPECT_EQ(draws_between(before, rng), row.draws[i]) << row.p << "," << row.n << " #" << i;
    }
  }
}

// Digest of a long stream: the sum of 20000 variates from RNG(777) and the
// state after them. It pins every path of BTPE, including the squeeze bounds
// and the Stirling test, whose constants barely move the law and so escape
// the chi-square test. The figures were checked against a separate
// transcription of the algorithm before being pinned.
TEST(Binomial, PinnedLongStreamDigest) {
  struct Row {
    double p;
    std::int32_t n;
    std::int64_t sum;
    std::array<std::uint32_t, 4> state;
  };
  const Row rows[] = {
      {0.3, 10, 59821, {686280462u, 153594762u, 1255250277u, 610829609u}},
      {0.25, 119, 594549, {686280462u, 153594762u, 1255250277u, 610829609u}},
      {0.25, 120, 600215, {941165210u, 628977108u, 3954205541u, 3784824463u}},
      {0.3, 1000, 5997656, {1218774691u, 202887880u, 2999611396u, 4067688641u}},
      {0.7, 1000, 14002344, {1218774691u, 202887880u, 2999611396u, 4067688641u}},
      {0.5, 10000, 99995378, {1449671202u, 784153033u, 1007260868u, 3602325491u}},
      {0.1, 100000, 199993209, {640565953u, 1126993784u, 1886597855u, 403151649u}},
  };
  for (const Row& row : rows) {
    RNG rng(777u);
    std::int64_t sum = 0;
    for (int i = 0; i < 20000; ++i) sum += rng.binomial(row.p, row.n);
    EXPECT_EQ(sum, row.sum) << row.p << "," << row.n;
    EXPECT_EQ(rng.state(), row.state) << row.p << "," << row.n;
  }
}

// Set-ups belong to their instance: two instances on two threads, each
// switching keys on every call, give exactly what they give one after the
// other.
TEST(Binomial, InstancesOnTwoThreadsShareNoSetUp) {
  constexpr int kCalls = 100000;
  const double p[2][3] = {{0.3, 0.05, 0.6}, {0.45, 0.02, 0.9}};
  const std::int32_t n[2][3] = {{1000, 50, 200}, {400, 100, 5000}};
  vandrel::test::expect_instances_independent(
      kCalls, [&](RNG& rng, int which, int i) { return rng.binomial(p[which][i % 3], n[which][i % 3]); });
}

}  // namespace
