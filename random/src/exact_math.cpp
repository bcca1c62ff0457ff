// Correctly rounded exp, log and pow, second step (the first,
// exact_math_fast.cpp, hands on what its rounding test cannot decide and
// the arguments it does not take): table-driven evaluation to a little
// better than 2^-66 with a rounding test (Ziv's strategy). The value is
// formed as a double-double with a proven error bound, and the result is
// returned only when every number within that bound rounds to the same
// double; otherwise exact_math_accurate.cpp decides (and, when that cannot
// either, exact_math_wide.cpp).
//
// exp: x = (128 n + j) ln2/128 + r, |r| <= ln2/256, with ln2/128 in three
// parts (the first two of 35 bits, so that their products with n are
// exact); exp(x) = 2^n 2^(j/128) (1 + expm1(r)), 2^(j/128) from a table of
// double-doubles, expm1(r) = r + r^2 (1/2 + r/6 + ... + r^5/5040) with the
// square and the series in plain doubles (they are below 2^-18).
// log: x = 2^e m, m in [1 - 2^-9, 2 - 2^-8); the table entry i nearest
// 128 (m - 1) gives c ~ 1/(1 + i/128) of 24 bits and -log(c) in
// double-double; z = m c - 1 is formed exactly (|z| <= 2^-8), and
// log x = e ln2 - log(c) + z - z^2/2 + z^3 (1/3 - z/4 + ... + z^6/9),
// with z^2 exact and the rest in plain doubles. Entry 0 has c = 1, so a
// log near 1 keeps its relative accuracy.
// pow: exp(y log x) with the log kept in double-double.
//
// The tables are constants from exact_math_tables.py (mpmath at 400 bits).
// Only +, -, *, / and exact operations (bit manipulation, scaling by
// powers of two, comparisons) are used, so the results are the same on
// every platform.

#include "vandrel/random/exact_math.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "double_double.hpp"
#include "exact_math_rounding.hpp"
#include "exact_math_steps.hpp"

namespace vandrel::exact_detail {

namespace {

#include "exact_math_tables.inc"

// Error bounds of the double-double values below. Their analysis (in the
// comments of each function) gives about 2^-68.7 for exp, 2^-75.6 absolute
// or 2^-67.7 relative for log; these carry a margin of 3 to 6.
constexpr double kExpEps = 0x1p-66;
constexpr double kLogAbsErr = 0x1p-74;
constexpr double kLogNearOneRelErr = 0x1p-66;

// Rounds v 2^k (v > 0 as exp_table gives it) known within eps v.
bool round_exp(DD v, int k, double eps, double& out) {
  if (k < -1021) return round_scaled(v, k, eps, out);  // a subnormal result or 0
  const double err = eps * v.hi;
  const double a = v.hi + (v.lo - err);
  const double b = v.hi + (v.lo + err);
  if (a != b) return false;
  // a 2^k is normal (a >= 1/2); from 2^1024 on it overflows to inf.
  out = k <= 1023 ? a * pow2(k) : (a * pow2(k - 1)) * 2.0;
  return true;
}

}  // namespace

// exp(zh + zl) = 2^k v for |zh| < 746 and |zl| <= 2^-52 |zh|, v within
// 2^-8.5 of [1, 2), with |v - exp(zh + zl) 2^-k| < 2^-68.7 v.
//
// Error budget (absolute, v near 1): the square and the series, four
// roundings of a value below 2^-18.05: 2^-69.05; the sums of the low parts
// and the product T.hi el: 3 x 2^-70; the reduction (w rounded): 2^-77;
// truncation of the series r^8/8!: 2^-83; the table and the terms of r.lo
// beyond r.lo (1 + rh): below 2^-80.
DD exp_table(double zh, double zl, int& k) {
  // Rounding to an integer by adding 1.5 2^52: exact, ties to even.
  const double kd = (zh * k128ByLn2 + 0x1.8p52) - 0x1.8p52;
  const auto n = static_cast<std::int32_t>(kd);
  const double t = zh - kd * kLn2By128[0];                       // exact (|n| < 2^18)
  const double w = (zl - kd * kLn2By128[1]) - kd * kLn2By128[2];  // below 2^-25
  const DD r = two_sum(t, w);                                     // |r.lo| <= 2^-62
  const double rh = r.hi;
  const double rl = r.lo;

  // expm1(rh) - rh = rh^2 (1/2 + rh/6 + ... + rh^5/5040), the small terms
  // summed before the 1/2 (Estrin's scheme: a short chain of operations).
  const double r2 = rh * rh;
  const double a1 = kExpCoef[1] + rh * kExpCoef[2];
  const double a2 = kExpCoef[3] + rh * kExpCoef[4];
  const double q = 0.5 + (rh * kExpCoef[0] + r2 * (a1 + r2 * a2));
  const double p = r2 * q;
  const double el = p + (rl + rh * rl);  // expm1(r) - rh

  const DD& T = kExp2By128[n & 127];
  k = n >> 7;  // floor(n / 128)
  // T (1 + rh + el), with T.hi rh exact.
  const DD P = two_prod(T.hi, rh);
  const DD s = fast_two_sum(T.hi, P.hi);
  const double lo = s.lo + (P.lo + (T.lo + T.lo * rh)) + T.hi * el;
  return fast_two_sum(s.hi, lo);
}

// log x for finite x > 0 as a double-double with |error| <= err_out.
//
// Error budget: the series tail z^3 (1/3 - ...), four roundings of a
// value below 2^-25.58: 2^-76.4; adding it to the low parts: 2^-78; the
// cross terms zl z^2 left out: 2^-78; truncation z^10/10: 2^-83; tables
// and ln 2: below 2^-85 (e times ln 2's third part: 2^-91). Entry 0 with
// e = 0 (x in [1 - 2^-9, 1 + 2^-8)) has no table term and every error
// there is relative to z: 2^-67.7. Elsewhere |log x| >= 2^-9.01.
DD log_table(double x, double& err_out) {
  auto bits = std::bit_cast<std::uint64_t>(x);
  int e = 0;
  if (bits < (std::uint64_t{1} << 52)) {  // subnormal: scale into the normal range
    bits = std::bit_cast<std::uint64_t>(x * 0x1p54);
    e = -54;
  }
  e += static_cast<int>(bits >> 52) - 1023;
  const std::uint64_t mant = bits & ((std::uint64_t{1} << 52) - 1);
  auto m = std::bit_cast<double>(mant | (std::uint64_t{1023} << 52));  // in [1, 2)
  auto i = static_cast<int>(((mant >> 44) + 1) >> 1);                 // nearest 128 (m - 1)
  if (i == 128) {
    m *= 0.5;
    ++e;
    i = 0;
  }

  double zh = 0.0;
  double zl = 0.0;
  if (i == 0) {
    zh = m - 1.0;  // exact
  } else {
    // m c - 1 exactly: m's upper 26 bits and the rest each times the
    // 24-bit c are exact, m_hi c - 1 is exact (it is within 2^-7 of 0).
    const double c = kLogTable[i].c;
    const double mh = std::bit_cast<double>(std::bit_cast<std::uint64_t>(m) & ~((std::uint64_t{1} << 27) - 1));
    const double ml = m - mh;
    const DD z = two_sum(mh * c - 1.0, ml * c);
    zh = z.hi;
    zl = z.lo;
  }

  // z^3/3 - z^4/4 + ... + z^9/9 = z^3 (1/3 + u), u summed first (Estrin's
  // scheme: a short chain of operations).
  const DD z2 = two_prod(zh, zh);
  const double z4 = z2.hi * z2.hi;
  const double e1 = kLogCoef[2] + zh * kLogCoef[3];
  const double e2 = (kLogCoef[4] + zh * kLogCoef[5]) + z2.hi * kLogCoef[6];
  const double u = zh * kLogCoef[1] + (z2.hi * e1 + z4 * e2);
  const double tail = (z2.hi * zh) * (kLogCoef[0] + u);

  const double ed = e;
  const LogEntry& L = kLogTable[i];
  // Both high parts are multiples of 2^-42 below 2^11: their sum is exact.
  // It is log of the entry's centre 2^e (1 + i/128): 0, or about 2^-8.0 for
  // e = -1, i = 127 (where |zh| <= 2^-9), or 2^-7 and more (|zh| <= 2^-8.0
  // everywhere), so the two fast sums below are in order of size.
  const double s1 = ed * kLn2Hi + L.neg_log_hi;
  const DD s2 = fast_two_sum(s1, zh);
  const DD s3 = fast_two_sum(s2.hi, -0.5 * z2.hi);
  // The low parts, smallest first; log(1 + zh + zl) = log(1 + zh) + zl (1 - zh) + O(zl zh^2),
  // and e (ln2 - kLn2Hi - kLn2Mid) is below 2^-91.
  const double small = (s2.lo + s3.lo) + ed * kLn2Mid + (L.neg_log_lo + ((zl - zh * zl) - 0.5 * z2.lo));
  const DD v = fast_two_sum(s3.hi, small + tail);
  err_out = (i == 0 && e == 0) ? kLogNearOneRelErr * std::fabs(v.hi) : kLogAbsErr;
  return v;
}

}  // namespace vandrel::exact_detail

namespace vandrel::exact_detail {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

double exp_table_step(double x) {
  if (std::isnan(x)) return x + x;
  if (x > 710.0) return kInf;
  if (x < -746.0) return 0.0;
  if (x == 0.0) return 1.0;
  int k = 0;
  const DD v = exp_table(x, 0.0, k);
  double out = 0.0;
  if (round_exp(v, k, kExpEps, out)) return out;
  return exact::exp_accurate(x);
}

double log_table_step(double x) {
  if (std::isnan(x)) return x + x;
  if (x < 0.0) return kNaN;
  if (x == 0.0) return -kInf;
  if (std::isinf(x)) return x;
  if (x == 1.0) return 0.0;
  double err = 0.0;
  const DD v = log_table(x, err);
  // |log x| >= 2^-54 here: the result is a normal number.
  const double a = v.hi + (v.lo - err);
  const double b = v.hi + (v.lo + err);
  if (a == b) return a;
  return exact::log_accurate(x);
}

namespace {

// pow for everything but a finite x > 0 other than 1 and a finite y with
// 0 < |y| <= 2^64: the special values of the C standard's annex F, and
// negative bases through |x|.
double pow_special(double x, double y) {
  if (y == 0.0 || x == 1.0) return 1.0;
  if (std::isnan(x) || std::isnan(y)) return x + y;
  const double ax = std::fabs(x);
  if (std::isinf(y)) {
    if (ax == 1.0) return 1.0;
    return (ax < 1.0) == (y > 0.0) ? 0.0 : kInf;
  }
  const bool odd = is_odd_integer(y);
  if (x == 0.0) {
    if (y < 0.0) return odd ? std::copysign(kInf, x) : kInf;
    return odd ? x : 0.0;
  }
  if (std::isinf(x)) {
    if (x < 0.0) return y < 0.0 ? (odd ? -0.0 : 0.0) : (odd ? -kInf : kInf);
    return y < 0.0 ? 0.0 : kInf;
  }
  if (x < 0.0 && !is_integer(y)) return kNaN;
  const double sign = x < 0.0 && odd ? -1.0 : 1.0;
  // |log x| is at least about 2^-53 for x != 1, so beyond |y| = 2^64 the
  // result overflows or underflows whatever x is.
  // (Such y are even integers, so x = -1 gives 1.)
  if (std::fabs(y) > 0x1p64) {
    if (ax == 1.0) return 1.0;
    return (ax > 1.0) == (y > 0.0) ? sign * kInf : sign * 0.0;
  }
  return sign * exact::pow(ax, y);
}

}  // namespace

double pow_table_step(double x, double y) {
  // One test for the arguments the samplers pass (false for NaNs).
  const double ay = std::fabs(y);
  if (!(x > 0.0 && x <= std::numeric_limits<double>::max() && x != 1.0 && ay > 0.0 && ay <= 0x1p64)) {
    return pow_special(x, y);
  }
  double log_err = 0.0;
  const DD l = log_table(x, log_err);
  // z = y log x: y l.hi exactly, y l.lo rounded (2^-104 |z|).
  const DD yl = two_prod(y, l.hi);
  const double zh = yl.hi;
  const double zl = yl.lo + y * l.lo;
  if (zh > 710.0) return kInf;
  if (zh < -746.0) return 0.0;
  int k = 0;
  const DD v = exp_table(zh, zl, k);
  // The log's error, times |y|, is an absolute error of z and so (for the
  // small values it has when the test can pass) a relative error of the
  // result of about the same size.
  const double dz = ay * log_err + 0x1p-100 * std::fabs(zh);
  const double eps = kExpEps + 1.01 * dz;
  double out = 0.0;
  if (round_exp(v, k, eps, out)) return out;
  return exact::pow_accurate(x, y);
}

}  // namespace vandrel::exact_detail
