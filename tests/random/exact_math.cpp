// The correctly rounded exp, log and pow: against values computed at 400
// bits when the tests were written (exact_reference.inc, from
// make_exact_reference.py), against the independent 448-bit evaluation on
// arguments across the whole range, and on the special values.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "vandrel/random/exact_math.hpp"

namespace {

namespace exact = vandrel::exact;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case1 {
  double x;
  double expected;
};
struct Case2 {
  double x;
  double y;
  double expected;
};

#include "exact_reference.inc"

// Same bits (so -0 differs from +0), or both NaN.
bool same(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string hex(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

TEST(ExactMath, HighPrecisionValues) {
  // Among them: results in the subnormal range and at the ends of the
  // range, logs of subnormals and of numbers next to 1, exact midpoints of
  // pow ((1 + 2^-26)^2 has 54 bits: ties to even), and powers near a
  // midpoint that a C library rounds the wrong way (1 / (1 - 2^-53) is
  // just above 1 + 2^-53).
  for (const Case1& c : kExpCases) {
    EXPECT_TRUE(same(exact::exp(c.x), c.expected)) << "exp(" << hex(c.x) << ") = " << hex(exact::exp(c.x));
    EXPECT_TRUE(same(exact::exp_wide(c.x), c.expected)) << "exp_wide(" << hex(c.x) << ")";
  }
  for (const Case1& c : kLogCases) {
    EXPECT_TRUE(same(exact::log(c.x), c.expected)) << "log(" << hex(c.x) << ") = " << hex(exact::log(c.x));
    EXPECT_TRUE(same(exact::log_wide(c.x), c.expected)) << "log_wide(" << hex(c.x) << ")";
  }
  for (const Case2& c : kPowCases) {
    EXPECT_TRUE(same(exact::pow(c.x, c.y), c.expected))
        << "pow(" << hex(c.x) << ", " << hex(c.y) << ") = " << hex(exact::pow(c.x, c.y));
    EXPECT_TRUE(same(exact::pow_wide(c.x, c.y), c.expected)) << "pow_wide(" << hex(c.x) << ", " << hex(c.y) << ")";
  }
}

// A small generator of its own, so the arguments do not depend on the
// library under test.
struct SplitMix {
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }
};

TEST(ExactMath, FastPathAgreesWithTheWideEvaluation) {
  SplitMix g{12345};
  for (int i = 0; i < 3000; ++i) {
    const double x = (g.unit() - 0.5) * 1500.0;
    ASSERT_TRUE(same(exact::exp(x), exact::exp_wide(x))) << "exp(" << hex(x) << ")";
    const double u = std::ldexp(g.unit() + 0x1p-60, static_cast<int>(g.next() % 2098) - 1074);
    ASSERT_TRUE(same(exact::log(u), exact::log_wide(u))) << "log(" << hex(u) << ")";
    const double near1 = 1.0 + (g.unit() - 0.5) * 0x1p-20;
    ASSERT_TRUE(same(exact::log(near1), exact::log_wide(near1))) << "log(" << hex(near1) << ")";
    const double b = g.unit() * 4.0;
    const double y = (i % 2 ? 1.0 / (g.unit() + 0.001) : std::floor((g.unit() - 0.5) * 3000.0));
    ASSERT_TRUE(same(exact::pow(b, y), exact::pow_wide(b, y))) << "pow(" << hex(b) << ", " << hex(y) << ")";
  }
}

TEST(ExactMath, SpecialValuesOfTheCStandard) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  const Case1 exps[] = {{0.0, 1.0},   {-0.0, 1.0},  {kInf, kInf}, {-kInf, 0.0}, {kNaN, kNaN},
                        {710.0, kInf}, {-746.0, 0.0}, {1e308, kInf}, {-1e308, 0.0}};
  for (const Case1& c : exps) EXPECT_TRUE(same(exact::exp(c.x), c.expected)) << "exp(" << c.x << ")";
  const Case1 logs[] = {{1.0, 0.0},   {0.0, -kInf}, {-0.0, -kInf}, {kInf, kInf},
                        {-1.0, kNaN}, {-kInf, kNaN}, {kNaN, kNaN},  {tiny, -0x1.74385446d71c3p+9}};
  for (const Case1& c : logs) EXPECT_TRUE(same(exact::log(c.x), c.expected)) << "log(" << c.x << ")";
  const Case2 pows[] = {
      {kNaN, 0.0, 1.0},     {1.0, kNaN, 1.0},      {-1.0, kInf, 1.0},    {-1.0, -kInf, 1.0},
      {0.5, kInf, 0.0},     {0.5, -kInf, kInf},    {2.0, kInf, kInf},    {2.0, -kInf, 0.0},
      {0.0, -3.0, kInf},    {-0.0, -3.0, -kInf},   {-0.0, -2.0, kInf},   {0.0, 3.0, 0.0},
      {-0.0, 3.0, -0.0},    {-0.0, 2.5, 0.0},      {-kInf, -3.0, -0.0},  {-kInf, 3.0, -kInf},
      {-kInf, 2.0, kInf},   {kInf, -1.0, 0.0},     {kInf, 0.5, kInf},    {-2.0, 0.5, kNaN},
      {-2.0, 3.0, -8.0},    {-2.0, -2.0, 0.25},    {-1.0, 1e300, 1.0},   {2.0, 1e300, kInf},
      {0.5, 1e300, 0.0},    {-0.5, 1e300, 0.0},    {kNaN, 1.0, kNaN},    {2.0, kNaN, kNaN},
      {2.0, 1024.0, kInf},  {2.0, -1075.0, 0.0},   {2.0, -1074.0, tiny}, {-2.0, -1075.0, -0.0},
  };
  for (const Case2& c : pows) {
    EXPECT_TRUE(same(exact::pow(c.x, c.y), c.expected)) << "pow(" << c.x << ", " << c.y << ")";
    EXPECT_TRUE(same(exact::pow_wide(c.x, c.y), c.expected)) << "pow_wide(" << c.x << ", " << c.y << ")";
  }
}

}  // namespace
