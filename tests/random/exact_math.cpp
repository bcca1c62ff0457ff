// The correctly rounded exp, log and pow: against values computed at 400
// bits when the tests were written (exact_reference.inc, from
// make_exact_reference.py), the table-driven first step against the
// double-double second step and the independent 448-bit evaluation on
// random arguments and on the arguments where the table-driven step is
// closest to its limits, and on the special values.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "../../random/src/exact_math_steps.hpp"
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
    EXPECT_TRUE(same(exact::exp_accurate(c.x), c.expected)) << "exp_accurate(" << hex(c.x) << ")";
    EXPECT_TRUE(same(exact::exp_wide(c.x), c.expected)) << "exp_wide(" << hex(c.x) << ")";
  }
  for (const Case1& c : kLogCases) {
    EXPECT_TRUE(same(exact::log(c.x), c.expected)) << "log(" << hex(c.x) << ") = " << hex(exact::log(c.x));
    EXPECT_TRUE(same(exact::log_accurate(c.x), c.expected)) << "log_accurate(" << hex(c.x) << ")";
    EXPECT_TRUE(same(exact::log_wide(c.x), c.expected)) << "log_wide(" << hex(c.x) << ")";
  }
  for (const Case2& c : kPowCases) {
    EXPECT_TRUE(same(exact::pow(c.x, c.y), c.expected))
        << "pow(" << hex(c.x) << ", " << hex(c.y) << ") = " << hex(exact::pow(c.x, c.y));
    EXPECT_TRUE(same(exact::pow_accurate(c.x, c.y), c.expected))
        << "pow_accurate(" << hex(c.x) << ", " << hex(c.y) << ")";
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

// Many random arguments against the double-double step, which is fast
// enough for this many (and itself checked against the wide evaluation
// above): exp over its whole range and near 0, log of doubles of every
// size, of uniforms and of numbers near 1, pow of uniforms to the powers
// of gamma shapes below 1 and of large bases to small integers.
TEST(ExactMath, TableDrivenStepAgreesWithTheDoubleDoubleStep) {
  SplitMix g{20261222};
  for (int i = 0; i < 300000; ++i) {
    const double x = i % 2 ? (g.unit() - 0.5) * 1500.0 : (g.unit() - 0.5) * std::ldexp(1.0, -static_cast<int>(g.next() % 60));
    ASSERT_TRUE(same(exact::exp(x), exact::exp_accurate(x))) << "exp(" << hex(x) << ")";
    const double u = std::ldexp(g.unit() + 0x1p-60, static_cast<int>(g.next() % 2098) - 1074);
    ASSERT_TRUE(same(exact::log(u), exact::log_accurate(u))) << "log(" << hex(u) << ")";
    const double v = g.unit() + 0x1p-60;
    ASSERT_TRUE(same(exact::log(v), exact::log_accurate(v))) << "log(" << hex(v) << ")";
    const double near1 = 1.0 + (g.unit() - 0.5) * std::ldexp(1.0, -static_cast<int>(g.next() % 50));
    ASSERT_TRUE(same(exact::log(near1), exact::log_accurate(near1))) << "log(" << hex(near1) << ")";
    const double y = 1.0 / (g.unit() * 0.999 + 0.001);
    ASSERT_TRUE(same(exact::pow(v, y), exact::pow_accurate(v, y))) << "pow(" << hex(v) << ", " << hex(y) << ")";
    const double b = 10.0 + g.unit() * 1e6;
    const double k = static_cast<double>(g.next() % 10);
    ASSERT_TRUE(same(exact::pow(b, k), exact::pow_accurate(b, k))) << "pow(" << hex(b) << ", " << hex(k) << ")";
  }
}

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

// The table-driven step's unrounded values against the double-double
// step's (good to about 2^-94): the error the rounding test assumes must
// hold, with the margin it was given, for exp of doubles and of
// double-doubles (as pow passes them) and for log across the range and
// near 1. A wrong table entry, coefficient or dropped term shows here even
// where it would change few rounded results.
TEST(ExactMath, TableDrivenValuesStayWithinTheirErrorBounds) {
  namespace d = vandrel::exact_detail;
  SplitMix g{777};
  double worst_exp = 0.0;
  double worst_log = 0.0;
  for (int i = 0; i < 200000; ++i) {
    const double zh = i % 3 == 0 ? (g.unit() - 0.5) * 1490.0 : (g.unit() - 0.5) * std::ldexp(1.0, 3 - i % 40);
    const double zl = i % 2 ? 0.0 : zh * 0x1p-52 * (g.unit() - 0.5);
    int k1 = 0;
    int k2 = 0;
    d::DD a = d::exp_table(zh, zl, k1);
    const d::DD b = d::exp_accurate_value({zh, zl}, k2);
    a = {std::ldexp(a.hi, k1 - k2), std::ldexp(a.lo, k1 - k2)};  // |k1 - k2| <= 1: exact
    const double rel = std::fabs((a.hi - b.hi) + (a.lo - b.lo)) / b.hi;
    if (rel > worst_exp) worst_exp = rel;
    ASSERT_LT(rel, 0x1p-68) << "exp(" << hex(zh) << " + " << hex(zl) << ")";

    const double x = i % 4 == 0 ? 1.0 + (g.unit() - 0.5) * std::ldexp(1.0, -7 - i % 45)
                                : std::ldexp(g.unit() + 0x1p-60, static_cast<int>(g.next() % 2098) - 1074);
    if (x == 1.0 || x == 0.0) continue;
    double err = 0.0;
    const d::DD l = d::log_table(x, err);
    const d::DD ref = d::log_accurate_value(x);
    const double ratio = std::fabs((l.hi - ref.hi) + (l.lo - ref.lo)) / err;
    if (ratio > worst_log) worst_log = ratio;
    ASSERT_LT(ratio, 0.25) << "log(" << hex(x) << ")";
  }
  // The bounds are not so loose that the rounding test gives up more
  // often than it must: errors reach within a factor 16 of them.
  EXPECT_GT(worst_exp, 0x1p-70);
  EXPECT_GT(worst_log, 1.0 / 16);
}

// The first step's unrounded values (short table entries, series in plain
// doubles) against the double-double step's, as above: exp of doubles and
// of double-doubles with the low parts pow passes (up to 2^-16), across
// the range, near 0 and at the ends of the reduced interval; log across
// the normal range, of uniforms and near 1. The bound of exp's value is
// absolute (the value is near [1, 2)) and grows with zl.
TEST(ExactMath, FirstStepValuesStayWithinTheirErrorBounds) {
  namespace d = vandrel::exact_detail;
  SplitMix g{4242};
  double worst_exp = 0.0;
  double worst_log = 0.0;
  const double ln2_128 = 0x1.62e42fefa39efp-8;
  for (int i = 0; i < 300000; ++i) {
    double zh = 0.0;
    switch (i % 4) {
      case 0: zh = (g.unit() - 0.5) * 1416.0; break;
      case 1: zh = (g.unit() - 0.5) * std::ldexp(1.0, 3 - i % 60); break;
      case 2: zh = (static_cast<double>(g.next() % 200000) - 100000.0 + 0.5) * ln2_128 * (1.0 + (g.unit() - 0.5) * 0x1p-40); break;
      default: zh = (g.unit() - 0.5) * 16.0; break;
    }
    const double zl = i % 3 == 0 ? 0.0 : (i % 3 == 1 ? zh * 0x1p-52 : 0x1p-16) * (g.unit() - 0.5) * 2.0;
    int k1 = 0;
    int k2 = 0;
    const d::DD a = d::exp_short_table(zh, zl, k1);
    d::DD b = d::exp_accurate_value({zh, zl}, k2);
    b = {std::ldexp(b.hi, k2 - k1), std::ldexp(b.lo, k2 - k1)};  // |k1 - k2| <= 1: exact
    const double bound = 0x1p-65 + 0x1p-47 * std::fabs(zl);
    const double ratio = std::fabs((a.hi - b.hi) + (a.lo - b.lo)) / bound;
    if (ratio > worst_exp) worst_exp = ratio;
    ASSERT_LT(ratio, 0.25) << "exp(" << hex(zh) << " + " << hex(zl) << ")";
    ASSERT_TRUE(a.hi > 1.0 - 0x1p-8 && a.hi < 2.0) << "exp(" << hex(zh) << "): value outside [1, 2)";

    double x = 0.0;
    switch (i % 3) {
      case 0: x = 1.0 + (g.unit() - 0.5) * std::ldexp(1.0, -7 - i % 46); break;
      case 1: x = g.unit() + 0x1p-60; break;
      default: x = std::ldexp(g.unit() + 0.5, static_cast<int>(g.next() % 2044) - 1021); break;
    }
    if (x == 1.0) continue;
    double err = 0.0;
    const d::DD l = d::log_short_table(x, err);
    const d::DD ref = d::log_accurate_value(x);
    const double r = std::fabs((l.hi - ref.hi) + (l.lo - ref.lo)) / err;
    if (r > worst_log) worst_log = r;
    ASSERT_LT(r, 0.25) << "log(" << hex(x) << ")";
  }
  // Not so loose that the rounding test gives up more often than it must.
  EXPECT_GT(worst_exp, 1.0 / 64);
  EXPECT_GT(worst_log, 1.0 / 64);
}

// Where the processor has fused multiply-adds, exp, log and pow take the
// first step's fused form; it must give the plain form's values bit for
// bit, unrounded (log's two parts and its bound) and rounded, so that a
// seed draws the same variates on every processor.
TEST(ExactMath, FusedFirstStepGivesThePlainOnesValues) {
  namespace d = vandrel::exact_detail;
  if (!d::first_step_fused_available()) GTEST_SKIP() << "this processor has no fused multiply-add";
  SplitMix g{8080};
  for (int i = 0; i < 300000; ++i) {
    const double x = i % 2 ? (g.unit() - 0.5) * 1500.0 : (g.unit() - 0.5) * std::ldexp(1.0, -static_cast<int>(g.next() % 60));
    ASSERT_TRUE(same(d::exp_first_step(x, true), d::exp_first_step(x, false))) << "exp(" << hex(x) << ")";
    double u = 0.0;
    switch (i % 3) {
      case 0: u = std::ldexp(g.unit() + 0x1p-60, static_cast<int>(g.next() % 2098) - 1074); break;
      case 1: u = g.unit() + 0x1p-60; break;
      default: u = 1.0 + (g.unit() - 0.5) * std::ldexp(1.0, -static_cast<int>(g.next() % 50)); break;
    }
    ASSERT_TRUE(same(d::log_first_step(u, true), d::log_first_step(u, false))) << "log(" << hex(u) << ")";
    if (u >= std::numeric_limits<double>::min()) {
      double e1 = 0.0;
      double e2 = 0.0;
      const d::DD a = d::log_short_table(u, e1);
      const d::DD b = d::log_short_table_fused(u, e2);
      ASSERT_TRUE(same(a.hi, b.hi) && same(a.lo, b.lo) && same(e1, e2)) << "log value of " << hex(u);
    }
    const double v = g.unit() + 0x1p-60;
    const double y = i % 4 == 0 ? static_cast<double>(g.next() % 300) - 150.0 : 1.0 / (g.unit() * 0.999 + 0.001);
    ASSERT_TRUE(same(d::pow_first_step(v, y, true), d::pow_first_step(v, y, false)))
        << "pow(" << hex(v) << ", " << hex(y) << ")";
    const double b = 10.0 + g.unit() * 1e6;
    const double k = static_cast<double>(g.next() % 40);
    ASSERT_TRUE(same(d::pow_first_step(b, k, true), d::pow_first_step(b, k, false)))
        << "pow(" << hex(b) << ", " << hex(k) << ")";
  }
}

// The second step as the first hands arguments on to it: on its own, for
// random arguments, against the double-double step.
TEST(ExactMath, SecondStepAgreesWithTheDoubleDoubleStep) {
  namespace d = vandrel::exact_detail;
  SplitMix g{31337};
  for (int i = 0; i < 100000; ++i) {
    const double x = (g.unit() - 0.5) * 1500.0;
    ASSERT_TRUE(same(d::exp_table_step(x), exact::exp_accurate(x))) << "exp(" << hex(x) << ")";
    const double u = std::ldexp(g.unit() + 0x1p-60, static_cast<int>(g.next() % 2098) - 1074);
    ASSERT_TRUE(same(d::log_table_step(u), exact::log_accurate(u))) << "log(" << hex(u) << ")";
    const double v = g.unit() + 0x1p-60;
    const double y = i % 2 ? 1.0 / (g.unit() * 0.999 + 0.001) : static_cast<double>(g.next() % 6000);
    ASSERT_TRUE(same(d::pow_table_step(v, y), exact::pow_accurate(v, y))) << "pow(" << hex(v) << ", " << hex(y) << ")";
  }
}

// The double k ulps away from x (k of either sign, x finite and nonzero).
double ulps_from(double x, int k) {
  std::uint64_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  b = static_cast<std::uint64_t>(static_cast<std::int64_t>(b) + k);
  double r = 0.0;
  std::memcpy(&r, &b, sizeof r);
  return r;
}

// Arguments where the table-driven step is nearest its limits: exp at the
// ends of the reduced interval (halfway between multiples of ln2/128,
// where |r| is largest and the table index changes), near the overflow
// and underflow thresholds and across the subnormal results; log at the
// boundaries between table entries (1 + (2i + 1)/256 in the mantissa), at
// the fold near 2, at the ends of the region around 1 with no table term,
// at powers of two and for subnormals; pow at exact results and midpoints
// (squares of numbers of 27 bits and more), negative bases, and large and
// tiny exponents.
TEST(ExactMath, TableDrivenStepAtItsLimitsAgreesWithTheWideEvaluation) {
  const double ln2_128 = 0x1.62e42fefa39efp-8;
  const auto check_exp = [&](double x) {
    ASSERT_TRUE(same(exact::exp(x), exact::exp_wide(x))) << "exp(" << hex(x) << ")";
  };
  const auto check_log = [&](double x) {
    ASSERT_TRUE(same(exact::log(x), exact::log_wide(x))) << "log(" << hex(x) << ")";
  };
  const auto check_pow = [&](double x, double y) {
    ASSERT_TRUE(same(exact::pow(x, y), exact::pow_wide(x, y))) << "pow(" << hex(x) << ", " << hex(y) << ")";
  };
  for (const int n : {-137000, -134000, -130000, -5000, -129, -128, -127, -2, -1, 0, 1, 2, 63, 64, 127, 128,
                      5000, 130000, 131000}) {
    const double mid = (n + 0.5) * ln2_128;
    for (const int k : {-3, -1, 0, 1, 3}) {
      if (mid != 0.0) check_exp(ulps_from(mid, k));
    }
  }
  for (const double x : {709.782712893384, 709.78, -708.3964185322641, -708.39641853226408, -744.44007192138122,
                         -745.13321910194110, -745.1332191019412, -740.0, -720.5, -1e-300, 0x1p-1074}) {
    for (const int k : {-2, 0, 2}) check_exp(ulps_from(x, k));
  }
  for (int i = 0; i <= 128; ++i) {
    const double boundary = 1.0 + (2.0 * i + 1.0) / 256.0;
    for (const int k : {-1, 0, 1}) {
      for (const double scale : {1.0, 0.5, 0x1p-1000, 0x1p1000, 0x1p-1060}) check_log(ulps_from(boundary, k) * scale);
    }
  }
  for (const int k : {1, 2, 3, 1000, -1, -2, -1000}) {
    check_log(ulps_from(1.0, k));
    check_log(ulps_from(1.0 - 0x1p-9, k));
    check_log(ulps_from(1.0 + 0x1p-8, k));
    check_log(ulps_from(2.0 - 0x1p-8, k));
  }
  for (int e = -1074; e <= 1023; e += 7) check_log(std::ldexp(1.0, e));
  for (const double x : {3.0, 5.0, 7.0, 10.0, 1.5, 0.75, 0.1}) {
    for (int y = -40; y <= 40; ++y) check_pow(x, y);
  }
  for (const double x : {4.0, 9.0, 0.25, 2.25, 1e300}) check_pow(x, 0.5);
  for (const double a : {1.0 + 0x1p-26, 1.0 + 0x1p-27, 1.0 + 3 * 0x1p-27, 1.0 - 0x1p-27, 134217729.0, 94906267.0}) {
    check_pow(a, 2.0);
    check_pow(-a, 3.0);
  }
  for (const double y : {1e5, -1e5, 1e15, 0x1p60, -0x1p60, 1e-20, -1e-300}) {
    check_pow(1.0 + 0x1p-40, y);
    check_pow(1.0 - 0x1p-52, y);
    check_pow(0.999, y);
  }
}

// Where the first step hands on to the second: exp at |x| = 708, the
// smallest normal log argument, pow at |y| = 128 and where y log x
// reaches 708, and the largest zl pow passes (|y| = 128 with the largest
// low part of the log).
TEST(ExactMath, FirstStepAtItsLimitsAgreesWithTheWideEvaluation) {
  const double min_normal = std::numeric_limits<double>::min();
  for (const double x : {708.0, -708.0, 707.9999999999999, -707.9999999999999}) {
    for (const int k : {-2, -1, 0, 1, 2}) {
      const double v = ulps_from(x, k);
      ASSERT_TRUE(same(exact::exp(v), exact::exp_wide(v))) << "exp(" << hex(v) << ")";
    }
  }
  for (const int k : {-2, -1, 1, 2, 3}) {
    const double v = k < 0 ? ulps_from(min_normal, k + 1) : ulps_from(min_normal, k - 1);
    ASSERT_TRUE(same(exact::log(v), exact::log_wide(v))) << "log(" << hex(v) << ")";
  }
  for (const double y : {128.0, -128.0, ulps_from(128.0, 1), ulps_from(128.0, -1), ulps_from(-128.0, 1)}) {
    for (const double x : {0.9, 1.1, 0.007, 1.0 + 0x1p-9, 1.0 - 0x1p-10, 1.0 + 1.4 / 256, 1.7}) {
      ASSERT_TRUE(same(exact::pow(x, y), exact::pow_wide(x, y))) << "pow(" << hex(x) << ", " << hex(y) << ")";
    }
  }
  // y log x = +-708 and just beyond: x = exp(708 / y).
  for (const double y : {2.0, 100.0, -3.0, 127.5}) {
    for (const double target : {708.0, -708.0}) {
      const double x = exact::exp(target / y);
      for (const int k : {-1, 0, 1}) {
        const double v = ulps_from(x, k);
        ASSERT_TRUE(same(exact::pow(v, y), exact::pow_wide(v, y))) << "pow(" << hex(v) << ", " << hex(y) << ")";
      }
    }
  }
}

// pow_array takes the first step eight or four bases at a time (where the
// processor has AVX-512, or AVX2 and FMA), and each width is held here to
// the same: every element must be pow's value bit for bit, for
// bases where the step answers and where it hands on (each kind a lane
// may meet beside the others: the fold at the top of a binade, the region
// around 1 with its own error bound, results near the ends of the range,
// special values), for exponents inside and just outside the step's range,
// and for lengths that leave a partial vector. A lane whose operations
// differ from the scalar step's (a product rounded that the scalar step
// forms exactly, a bound taken too small) shows here.
template <class PowArray>
void check_pow_array(PowArray pow_array) {
  const double min_normal = std::numeric_limits<double>::min();
  const double max = std::numeric_limits<double>::max();
  const double tiny = std::numeric_limits<double>::denorm_min();
  SplitMix g{2718};
  const double exponents[] = {20.0, 2.0, 1.0 / 0.55, 1.0 / 0.3, -3.0, -0.5, 1.0, 0.5, 127.9, 128.0, -128.0,
                              ulps_from(128.0, 1), 1000.0, 0.0, -0.0, 1e-300, kInf, kNaN};
  for (const double y : exponents) {
    std::vector<double> x;
    for (int i = 0; i < 6000; ++i) {
      x.push_back(g.unit() + 0x1p-60);                                                      // uniforms
      x.push_back(1.0 + (g.unit() - 0.5) * std::ldexp(1.0, -static_cast<int>(g.next() % 50)));  // near 1
      x.push_back(std::ldexp(g.unit() + 0.5, static_cast<int>(g.next() % 2044) - 1021));    // every size
      // The mantissas at which the nearest table entry changes, and at the
      // fold into entry 0 of the next binade (1 + 255/256).
      const double m = 1.0 + static_cast<double>(2 * (g.next() % 128) + 1) / 256.0;
      x.push_back(std::ldexp(ulps_from(m, static_cast<int>(g.next() % 5) - 2), static_cast<int>(g.next() % 40) - 20));
    }
    // y log x = +-708, where the step's range ends.
    if (std::isfinite(y) && y != 0.0) {
      for (const double target : {708.0, -708.0, 707.0, -707.5}) {
        const double b = exact::exp(target / y);
        for (int k = -3; k <= 3; ++k) x.push_back(ulps_from(b, k));
      }
    }
    for (const double v : {1.0, 0.0, -0.0, -0.5, -2.0, kInf, -kInf, kNaN, tiny, min_normal, ulps_from(min_normal, -1),
                           max, 0.5, 2.0, 1.0 - 0x1p-53, 1.0 + 0x1p-52})
      x.push_back(v);
    std::vector<double> out(x.size() + 1, 12345.0);
    pow_array(x.data(), y, out.data(), x.size() - 1);  // a partial vector at the end
    for (std::size_t j = 0; j + 1 < x.size(); ++j) {
      ASSERT_TRUE(same(out[j], exact::pow(x[j], y))) << "pow(" << hex(x[j]) << ", " << hex(y) << ")";
    }
    EXPECT_EQ(out[x.size() - 1], 12345.0) << "written past the end";
    EXPECT_EQ(out[x.size()], 12345.0) << "written past the end";
  }
  // Every length up to two vectors of eight, from an unaligned start.
  std::vector<double> x(20);
  for (double& v : x) v = g.unit();
  for (std::size_t n = 0; n <= 17; ++n) {
    std::vector<double> out(20, -1.0);
    pow_array(x.data() + 1, 20.0, out.data() + 1, n);
    for (std::size_t j = 0; j < 20; ++j) {
      const double want = j >= 1 && j <= n ? exact::pow(x[j], 20.0) : -1.0;
      ASSERT_TRUE(same(out[j], want)) << "length " << n << ", element " << j;
    }
  }
}

TEST(ExactMath, PowArrayGivesPowsValues) {
  namespace d = vandrel::exact_detail;
  const auto in_lanes = [](unsigned lanes) {
    return [lanes](const double* x, double y, double* out, std::size_t n) {
      if (lanes == 0) {
        exact::pow_array(x, y, out, n);
      } else {
        d::pow_array_in_lanes(x, y, out, n, lanes);
      }
    };
  };
  for (const unsigned lanes : {0u, 8u, 4u}) {
    SCOPED_TRACE(lanes == 0 ? "pow_array" : lanes == 8 ? "8 lanes" : "4 lanes");
    check_pow_array(in_lanes(lanes));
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
