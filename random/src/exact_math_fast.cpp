// Correctly rounded exp, log and pow, first step: the table-driven step of
// exact_math.cpp with shorter table entries, so that the products that step
// forms exactly with Dekker's algorithm are exact by themselves, and with
// its series in plain doubles. It is good to about 2^-67 (exp, log) where
// the next step is good to 2^-68.7 and 2^-75.6, and needs half the
// operations. Its rounding test passes for all but about one call in
// several thousand; the rest, and the arguments it does not take
// (special values, subnormal logs, results near the ends of the range),
// go on to exact_math.cpp's step, which answers exactly as before.
//
// exp: x = (128 n + j) ln2/128 + r as in exact_math.cpp; 2^(j/128) =
// Th + Tl with Th of 27 significant bits, and r's leading 26 bits r1, so
// that Th r1 is exact: exp(x) = 2^n (Th + Th r1 + [everything below
// 2^-25]), the bracket in plain doubles.
// log: entry i (the nearest 128 (m - 1), as in exact_math.cpp) has c of 8
// significant bits, for which z = m c - 1 (|z| < 2^-7.4) is a double: it
// comes out exact from m's upper 45 bits and the rest, each times c. Then
// log x = e ln2 - log(c) + z + q, q = -z^2/2 + z^3 (1/3 - z/4 + ... + z^6/9)
// in plain doubles, added below the exact sum of the first three.
// pow: exp(y log x), y log x formed in double-double from the log's two
// parts.
//
// The tables are constants from exact_math_tables.py (mpmath at 400 bits),
// which also checks what the sums below assume of them.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "double_double.hpp"
#include "exact_math_steps.hpp"
#include "vandrel/random/exact_math.hpp"

namespace vandrel::exact_detail {

namespace {

#include "exact_math_tables.inc"

constexpr double kLn2Hi = 0x1.62e42fefa3800p-1;
constexpr double kLn2Mid = 0x1.ef35793c76730p-45;

// Error bounds, from the budgets in the comments of each function below
// (2^-68.2 for exp, 2^-67.3 absolute or 2^-61 relative for log) with a
// margin of 4 or more.
constexpr double kExpEps = 0x1p-66;
constexpr double kLogAbsErr = 0x1p-65;
constexpr double kLogNearOneRelErr = 0x1p-59;

// Results from exp of arguments within this bound are normal numbers
// (exp(-708) is about 2^-1021.4), so scaling by 2^k is exact.
constexpr double kExpLimit = 708.0;

double pow2(int k) { return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52); }

// The leading 26 significant bits of a double.
double upper26(double a) { return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) & ~((std::uint64_t{1} << 27) - 1)); }

}  // namespace

// exp(zh + zl) = 2^k v for |zh| <= 708 and |zl| <= 2^-42, within 2^-68.2 v.
//
// Error budget (absolute, v within 2^-8.5 of [1, 2)): the reduction
// w rounded, 2^-78; the series truncated after r^6/6!, 2^-71.8; its
// three roundings of a value below 2^-18, 2^-69.4; p + rl and its product
// with Th, 2^-71 and 2^-70; the sum of the terms below 2^-25, each
// rounding below 2^-80; adding the product to them, 2^-70; the table's
// third part, 2^-81.
DD exp_short_table(double zh, double zl, int& k) {
  const double kd = (zh * k128ByLn2 + 0x1.8p52) - 0x1.8p52;
  const auto n = static_cast<std::int32_t>(kd);
  const double t = zh - kd * kLn2By128[0];                       // exact (|n| < 2^18)
  const double w = (zl - kd * kLn2By128[1]) - kd * kLn2By128[2];  // below 2^-25
  const DD r = two_sum(t, w);                                     // |r.lo| <= 2^-62
  const double rh = r.hi;
  const double r1 = upper26(rh);
  const double r2 = rh - r1;  // exact, below 2^-33.5

  // p = expm1(rh) - rh = rh^2 (1/2 + rh/6 + rh^2/24 + rh^3/120 + rh^4/720).
  const double rr = rh * rh;
  const double q = 0.5 + (rh * kExpCoef[0] + rr * (kExpCoef[1] + rh * kExpCoef[2] + rr * kExpCoef[3]));
  const double p = rr * q;

  const DD& T = kExp2By128Short[n & 127];
  k = n >> 7;  // floor(n / 128)
  // T (1 + rh + p) (1 + rl): Th + Th r1 exactly (27 + 26 bits), then the
  // terms below 2^-25 summed smallest first, then Th (p + rl + rh rl).
  const DD s = fast_two_sum(T.hi, T.hi * r1);
  const double small = (s.lo + T.lo) + (T.hi * r2 + T.lo * (rh + p));
  const double lo = small + T.hi * (p + (r.lo + rh * r.lo));
  return fast_two_sum(s.hi, lo);
}

// log x for a normal x > 0 as a double-double, with |error| <= err_out.
//
// Error budget: z^2 rounded, halved, 2^-68.8; q = -z^2/2 + t rounded
// (|q| < 2^-15.8), 2^-69; t itself (below 2^-23.8) and the series
// truncated after z^9/9, below 2^-75; e ln2's and the table's low parts,
// below 2^-86; adding q to the low parts, 2^-69. For entry 0 with e = 0
// (x in [1 - 2^-9, 1 + 2^-8)) A is 0, the low parts are 0 and the errors
// are relative to z: 2^-61 in all.
DD log_short_table(double x, double& err_out) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  int e = static_cast<int>(bits >> 52) - 1023;
  const std::uint64_t mant = bits & ((std::uint64_t{1} << 52) - 1);
  auto m = std::bit_cast<double>(mant | (std::uint64_t{1023} << 52));  // in [1, 2)
  auto i = static_cast<int>(((mant >> 44) + 1) >> 1);                 // nearest 128 (m - 1)
  if (i == 128) {
    m *= 0.5;
    ++e;
    i = 0;
  }
  const LogEntry& L = kLogTableShort[i];
  // m c - 1 is a double (exact_math_tables.py): m's upper 45 bits times
  // the 8-bit c are exact, and so are the rest times c and the sum.
  const double mh = std::bit_cast<double>(std::bit_cast<std::uint64_t>(m) & ~((std::uint64_t{1} << 8) - 1));
  const double z = (mh * L.c - 1.0) + (m - mh) * L.c;

  const double z2 = z * z;
  const double zz4 = z2 * z2;
  const double pa = kLogCoef[0] + z * kLogCoef[1];
  const double pb = kLogCoef[2] + z * kLogCoef[3];
  const double pc = (kLogCoef[4] + z * kLogCoef[5]) + z2 * kLogCoef[6];
  const double t = z2 * (z * ((pa + z2 * pb) + zz4 * pc));  // z^3 (1/3 - z/4 + ... + z^6/9)
  const double q = -0.5 * z2 + t;

  const double ed = e;
  // A = e ln2 - log(c): both high parts are multiples of 2^-42 below 2^10,
  // so their sum is exact, and |A| >= |z| wherever A is not 0.
  const DD s = fast_two_sum(ed * kLn2Hi + L.neg_log_hi, z);
  const double lo = (s.lo + (ed * kLn2Mid + L.neg_log_lo)) + q;
  const DD v = fast_two_sum(s.hi, lo);
  err_out = (i == 0 && e == 0) ? kLogNearOneRelErr * std::fabs(v.hi) : kLogAbsErr;
  return v;
}

}  // namespace vandrel::exact_detail

namespace vandrel::exact {

namespace {

using exact_detail::DD;

// The double nearest (v.hi + v.lo) 2^k, for v within eps v and a normal
// result (v.hi within 2^-8.4 of [1, 2), -1022 <= k <= 1021); false when
// that rounding is not certain.
bool round_scaled_exp(DD v, int k, double eps, double& out) {
  const double err = eps * v.hi;
  const double a = v.hi + (v.lo - err);
  const double b = v.hi + (v.lo + err);
  if (a != b) return false;
  out = a * exact_detail::pow2(k);
  return true;
}

}  // namespace

double exp(double x) {
  // One test for every argument this step takes (false for NaN).
  if (!(std::fabs(x) <= exact_detail::kExpLimit)) return exact_detail::exp_table_step(x);
  int k = 0;
  const DD v = exact_detail::exp_short_table(x, 0.0, k);
  double out = 0.0;
  if (round_scaled_exp(v, k, exact_detail::kExpEps, out)) return out;
  return exact_detail::exp_table_step(x);
}

double log(double x) {
  // Normal numbers above 0 only: the sign bit, zero, subnormals, infinity
  // and NaN all fall outside this one unsigned comparison.
  const auto bits = std::bit_cast<std::uint64_t>(x);
  constexpr std::uint64_t kMinNormal = std::uint64_t{1} << 52;
  constexpr std::uint64_t kInfBits = std::uint64_t{0x7ff} << 52;
  if (bits - kMinNormal >= kInfBits - kMinNormal) return exact_detail::log_table_step(x);
  double err = 0.0;
  const DD v = exact_detail::log_short_table(x, err);
  // log 1 comes out as 0 + 0 with no error; any other |log x| is at least
  // about 2^-53, and the result a normal number.
  const double a = v.hi + (v.lo - err);
  const double b = v.hi + (v.lo + err);
  if (a == b) return a;
  return exact_detail::log_table_step(x);
}

double pow(double x, double y) {
  // One test for the arguments the samplers pass (false for NaNs): a
  // normal x > 0 other than 1 and 0 < |y| <= 2^64.
  const double ay = std::fabs(y);
  if (!(x >= std::numeric_limits<double>::min() && x <= std::numeric_limits<double>::max() && x != 1.0 &&
        ay > 0.0 && ay <= 0x1p64)) {
    return exact_detail::pow_table_step(x, y);
  }
  double log_err = 0.0;
  const DD l = exact_detail::log_short_table(x, log_err);
  // z = y log x: y l.hi exactly, y l.lo rounded (2^-104 |z|).
  const DD yl = exact_detail::two_prod(y, l.hi);
  const double zh = yl.hi;
  const double zl = yl.lo + y * l.lo;
  if (!(std::fabs(zh) <= exact_detail::kExpLimit)) return exact_detail::pow_table_step(x, y);
  int k = 0;
  const DD v = exact_detail::exp_short_table(zh, zl, k);
  // The log's error, times |y|, is an absolute error of z and so (for the
  // small values it has when the test can pass) a relative error of the
  // result of about the same size.
  const double dz = ay * log_err + 0x1p-100 * std::fabs(zh);
  double out = 0.0;
  if (round_scaled_exp(v, k, exact_detail::kExpEps + 1.01 * dz, out)) return out;
  return exact_detail::pow_table_step(x, y);
}

}  // namespace vandrel::exact
